/*
 * Creates each shell window in one pass. build_window sets the theme, then makes or adopts the web
 * view and its content manager. It wraps the view in a GtkWindow shaped by the WindowConfig and
 * attaches the Window to both widgets under "quillet-window" so signal handlers can find it. It
 * then connects the window's signals and starts the page load. state.windows owns the Window under
 * its label, and the destroy handler erases it. reveal shows a window that was built hidden, and
 * set_default_icon gives every window the built-in icon.
 */
#include "platform/shell/gtk/window_builder.h"

#include <cmath>

#include "context/window_icon.h"
#include "platform/log.h"
#include "platform/shell/gtk/file_drop.h"
#include "platform/shell/gtk/page_bridge.h"
#include "platform/shell/gtk/page_scheme.h"
#include "platform/shell/gtk/window_signals.h"

namespace quillet::shell::gtk {

Window& build_window(ShellState& state, const WindowConfig& config, WebKitWebView* automation_view,
                     bool show) {
  // The theme is chosen before any widget of the window exists: GTK then
  // loads it once, in this variant, rather than styling the widgets made so
  // far a second time.
  if (config.theme == "dark" || config.theme == "light") {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 config.theme == "dark", nullptr);
  }
  // The Window lives on the heap, so the address stored on the widgets below stays the same once
  // the unique_ptr moves into state.windows.
  auto window = std::make_unique<Window>();
  window->label = config.label;
  window->url = config.url;
  window->title = config.title;
  window->config = config;
  // on_destroy unrefs window->content for every window, so the borrowed manager of an automation
  // view takes a reference of its own here.
  if (automation_view) {
    window->view = automation_view;
    window->content = webkit_web_view_get_user_content_manager(automation_view);
    g_object_ref(window->content);
  } else {
    window->content = make_content_manager(state, config.label);
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context,
                                                "user-content-manager", window->content,
                                                nullptr));
  }

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->widget = widget;
  GtkWindow* gtk_window = GTK_WINDOW(widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  // Sizes are rounded to the nearest pixel, e.g. a width of 1023.6 becomes 1024.
  gtk_window_set_default_size(gtk_window, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  // Runs when either minimum is set, and the missing one becomes 0: a min_width of 400 alone gives
  // a minimum of 400×0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_resizable(gtk_window, config.resizable);
  if (!config.resizable) {
    // A window that cannot be resized takes its content's size: the page
    // asks for the configured one.
    gtk_widget_set_size_request(GTK_WIDGET(window->view), static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
  }
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_deletable(gtk_window, config.closable);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // An RGBA visual is used only if the screen offers one. App-paintable stops GTK from painting
  // the window background, and the clear view background lets the page's transparent areas show
  // through.
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }

  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(window->view));
  // The window and its view both carry the Window, so window_of works in handlers connected to
  // either widget.
  g_object_set_data(G_OBJECT(widget), "quillet-window", window.get());
  g_object_set_data(G_OBJECT(window->view), "quillet-window", window.get());
  connect_window_signals(state, *window);
  if (config.file_drop) connect_file_drop(*window);

  // Placed only when both coordinates are set. They are divided by the scale factor for
  // gtk_window_move, e.g. x 300 at scale 2 moves to 150.
  if (config.x && config.y) {
    gint scale = gtk_widget_get_scale_factor(widget);
    gtk_window_move(gtk_window, *config.x / scale, *config.y / scale);
  }
  if (!config.maximizable) {
    // The window manager offers no maximize (the window's functions, set
    // before it is mapped).
    gtk_widget_realize(widget);
    // The widget is realized first so that its GdkWindow exists. With GDK_FUNC_ALL set, the other
    // bits name functions taken away, so this leaves every function but maximize.
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
      gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
    }
  }
  std::string address = page_address(config.url);
  log::get(log::CORE)->debug("window {} loads {}", config.label, address);
  webkit_web_view_load_uri(window->view, address.c_str());
  gtk_widget_show(GTK_WIDGET(window->view));
  if (show) reveal(*window);
  // The reference is taken before the move; moving the unique_ptr leaves the Window itself where
  // it is.
  Window& ref = *window;
  state.windows[config.label] = std::move(window);
  return ref;
}

void reveal(Window& window) {
  // Windows configured invisible are never shown here. gtk_window_present also raises the window
  // and gives it the focus.
  if (!window.config.visible) return;
  gtk_widget_show_all(window.widget);
  if (window.config.focused) gtk_window_present(GTK_WINDOW(window.widget));
}

void set_default_icon() {
  // The pixels are read as 8-bit RGBA with a row stride of four bytes per pixel.
  // g_bytes_new_static does not copy them, so the table must outlive the pixbuf. The unrefs below
  // drop only this function's references.
  const auto& pixels = context::DEFAULT_WINDOW_ICON;
  GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                              context::WINDOW_ICON_SIZE, context::WINDOW_ICON_SIZE,
                                              context::WINDOW_ICON_SIZE * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

}  // namespace quillet::shell::gtk
