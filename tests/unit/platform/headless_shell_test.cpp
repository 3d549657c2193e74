/*
 * Checks the headless shell, which keeps windows as a model and serves automation clients over a
 * Unix socket with one JSON message per line. A request carries an id and one of invoke,
 * window_event or windows. Its answer echoes the id with "ok" or "err", and events arrive as lines
 * beginning {"event":. The fixture runs the shell on its own thread with hooks that record calls
 * and serve a few test commands. The tests drive that shell through real socket clients. Direct
 * calls cover the window model, monitor parsing and command-line parsing.
 */
#include "platform/shell/headless/headless_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "json/json.h"
#include "platform/unix_socket.h"

namespace quillet::shell::headless {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

// One automation client on a real Unix socket.
class Client {
 public:
  // EXPECT rather than ASSERT, since a constructor cannot return early. After a failed connect,
  // fd_ stays empty.
  explicit Client(const fs::path& path) {
    auto fd = platform::connect_unix(path);
    EXPECT_TRUE(fd.ok()) << (fd.ok() ? "" : fd.error());
    if (fd) fd_ = std::move(*fd);
  }
  void send(const std::string& line) {
    // ASSERT here only leaves send(), so the calling test goes on.
    ASSERT_TRUE(platform::write_all(fd_.get(), line + "\n", 2s).ok());
  }
  // The next line, or "" when the program closed the socket or went silent.
  std::string line(std::chrono::milliseconds limit = 30s) {
    // buffer_ holds text already read but not yet returned. read_line drops the newline, so it is
    // added back and find() can split on it. The limit applies to each read, not to the whole
    // call.
    while (true) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      auto more = platform::read_line(fd_.get(), limit, 1 << 24);
      if (!more) return "";
      buffer_ += *more + "\n";
    }
  }
  // Returns a null Value, after recording a failure, when the line is not JSON.
  json::Value message(std::chrono::milliseconds limit = 30s) {
    auto text = line(limit);
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << "unreadable line: " << text;
    return v ? *v : json::Value();
  }
  // Sends a request and returns its answer, collecting events that come first.
  std::string request(const std::string& line, std::vector<std::string>* events = nullptr) {
    send(line);
    while (true) {
      std::string got = this->line();
      // rfind(..., 0) only matches at position 0, so this is a prefix test.
      if (got.rfind("{\"event\":", 0) == 0) {
        if (events) events->push_back(got);
        continue;
      }
      return got;
    }
  }

 private:
  UniqueFd fd_;
  std::string buffer_;
};

// Builds a WindowConfig whose page is index.html for "main" and "<label>.html" otherwise, with a
// fixed title.
WindowConfig window(const std::string& label, double width = 800, double height = 600) {
  WindowConfig c;
  c.label = label;
  c.url = label == "main" ? "index.html" : label + ".html";
  c.title = "Quillet";
  c.width = width;
  c.height = height;
  return c;
}

// Runs a headless shell on its own "main" thread with hooks the test gives.
class HeadlessFixture : public ::testing::Test {
 protected:
  // The path combines the process id and the test name, cut to 100 characters to stay within a
  // Unix socket address. A socket file left by an earlier run is removed.
  void SetUp() override {
    socket_ = fs::path("/tmp") / ("qhs-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    socket_ = socket_.string().substr(0, 100);
    fs::remove(socket_);
  }
  // Tasks are swapped out under mu_ and joined with mu_ released, so hooks on the shell's thread
  // can still take mu_ while a task answers. exit(0) is only needed when wait_run() has not
  // already joined the runner.
  void TearDown() override {
    // The tasks answer through the shell: they end before it does.
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(mu_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task.join();
    if (runner_.joinable()) {
      shell_->exit(0);
      runner_.join();
    }
    fs::remove(socket_);
  }

  // Default hooks are filled in only where the test gave none. setup is always replaced, so it
  // records the shell's thread and releases start().
  void start(Hooks hooks = {}, std::vector<WindowConfig> windows = {window("main", 1000, 700)},
             Monitor monitor = {0, 0, 1920, 1080, 1.0}) {
    Options options;
    options.automation_socket = socket_;
    options.monitor = monitor;
    shell_ = std::make_unique<HeadlessShell>(options);
    if (!hooks.on_invoke) {
      hooks.on_invoke = [this](Shell& s, Invocation&& inv) { return default_invoke(s, std::move(inv)); };
    }
    if (!hooks.on_window_event) {
      hooks.on_window_event = [this](Shell&, const std::string& label, WindowEvent e) {
        std::lock_guard lock(mu_);
        window_events_.emplace_back(label, e);
        EXPECT_EQ(std::this_thread::get_id(), main_thread_);
      };
    }
    std::promise<void> ready;
    auto started = ready.get_future();
    // ready lives on start()'s stack. This is sound because start() waits for setup to signal it
    // before returning.
    hooks.setup = [&ready, this](Shell&) {
      main_thread_ = std::this_thread::get_id();
      ready.set_value();
    };
    // mutable lets hooks and windows be moved into run(). A failed run is reported as -1000.
    runner_ = std::thread([this, hooks = std::move(hooks), windows = std::move(windows)]() mutable {
      auto result = shell_->run(std::move(hooks), std::move(windows));
      run_result_.set_value(result ? *result : -1000);
    });
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
  }

  // The command surface of these tests: echo, a task answered from another
  // thread, exit, and nothing else.
  bool default_invoke(Shell& s, Invocation&& inv) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread_);
    {
      std::lock_guard lock(mu_);
      invocations_.push_back({inv.command, inv.window, inv.args_json, inv.bytes, {}});
    }
    if (inv.command == "echo") {
      inv.reply(inv.args_json.value_or("null"));
    } else if (inv.command == "fail") {
      inv.reply(fail("it failed \"badly\""));
    } else if (inv.command == "task") {
      std::lock_guard lock(mu_);
      tasks_.emplace_back([reply = inv.reply] {
        std::this_thread::sleep_for(50ms);
        reply(std::string("\"from task\""));
      });
    } else if (inv.command == "quit") {
      s.exit(3);
      inv.reply(std::string("null"));
    } else if (inv.command == "emit") {
      s.emit("first", "{\"n\":1}");
      inv.reply(std::string("null"));
      s.emit("second", "[true]");
    } else if (inv.command == "bad_answer") {
      inv.reply(std::string("{not json"));
    } else {
      return false;
    }
    return true;
  }

  // Joining here makes TearDown skip its own exit and join.
  int wait_run() {
    auto f = run_result_.get_future();
    EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
    runner_.join();
    return f.get();
  }

  fs::path socket_;
  std::unique_ptr<HeadlessShell> shell_;
  std::thread runner_;
  std::promise<int> run_result_;
  std::thread::id main_thread_;
  std::mutex mu_;
  std::vector<std::pair<std::string, WindowEvent>> window_events_;
  std::vector<Invocation> invocations_;
  std::vector<std::thread> tasks_;  // answering from beside the shell's thread
};

// Logical size times scale gives 1500x1050 on a 2000x1000 monitor at 1.5. Centring gives x = (2000
// - 1500) / 2 = 250 and y = (1000 - 1050) / 2 = -25. The socket file must carry mode 0600.
TEST_F(HeadlessFixture, WindowListHasTheContractsFieldsInOrder) {
  start({}, {window("main", 1000, 700)}, Monitor{0, 0, 2000, 1000, 1.5});
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"windows":null})"),
            R"({"id":1,"ok":[{"label":"main","url":"index.html","title":"Quillet","visible":true,)"
            R"("minimized":false,"maximized":false,"focused":true,"x":250,"y":-25,"width":1500,)"
            R"("height":1050,"always_on_top":false,"decorations":true,"in_taskbar":true,)"
            R"("transparent":false,"shadow":true,"resizable":true,"maximizable":true}]})");
  struct stat st {};
  ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Missing args reach the hook as "{}". The bytes field is base64: "AP8K" arrives as 00 ff 0a with
// no args_json, so echo answers null.
TEST_F(HeadlessFixture, InvocationsReachTheHookAsAPageSendsThem) {
  start();
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"invoke":"echo","args":{"b":[1,2.5,"x"],"a":null}})"),
            R"({"id":1,"ok":{"b":[1,2.5,"x"],"a":null}})");
  // No args: the empty object a page sends.
  EXPECT_EQ(c.request(R"({"id":2,"invoke":"echo"})"), R"({"id":2,"ok":{}})");
  EXPECT_EQ(c.request(R"({"id":3,"invoke":"echo","args":7})"), R"({"id":3,"ok":7})");
  EXPECT_EQ(c.request(R"({"id":"s","invoke":"echo","bytes":"AP8K"})"), R"({"id":"s","ok":null})");
  EXPECT_EQ(c.request(R"({"id":4,"invoke":"fail","args":{}})"),
            R"({"id":4,"err":"it failed \"badly\""})");
  EXPECT_EQ(c.request(R"({"id":5,"invoke":"get_os_info","args":{}})"),
            R"({"id":5,"err":"Command get_os_info not found"})");
  EXPECT_EQ(c.request(R"({"id":6,"invoke":"echo","args":{},"window":"floating"})"),
            R"({"id":6,"err":"window not found: floating"})");
  EXPECT_EQ(c.request(R"({"id":7,"invoke":"echo","bytes":"AP8"})"),
            R"({"id":7,"err":"invalid base64 payload"})");

  std::lock_guard lock(mu_);
  // Of eight requests, id 6 (unknown window) and id 7 (bad base64) are refused by the shell. The
  // unknown get_os_info still reaches the hook, as entry 5.
  ASSERT_EQ(invocations_.size(), 6u);  // the two refused before the hook are not among them
  EXPECT_EQ(invocations_[0].window, "main");
  EXPECT_EQ(invocations_[3].bytes, std::string("\x00\xff\x0a", 3));
  EXPECT_FALSE(invocations_[3].args_json);
  EXPECT_EQ(invocations_[5].command, "get_os_info");
}

// Answers travel back on the connection each request came in on, in the order they are given. The
// task's 50 ms delay puts its answer after a's second request.
TEST_F(HeadlessFixture, AnswersFromTasksFindTheirClient) {
  start();
  Client a(socket_), b(socket_);
  a.send(R"({"id":1,"invoke":"task","args":{}})");
  b.send(R"({"id":1,"invoke":"echo","args":"b"})");
  a.send(R"({"id":2,"invoke":"echo","args":"a"})");
  // The task answers after the later request: answers come as they are given.
  EXPECT_EQ(a.line(), R"({"id":2,"ok":"a"})");
  EXPECT_EQ(a.line(), R"({"id":1,"ok":"from task"})");
  EXPECT_EQ(b.line(), R"({"id":1,"ok":"b"})");
  EXPECT_EQ(b.line(300ms), "");  // nothing of a's
}

// Each client's first request being answered proves that the shell has taken it in.
TEST_F(HeadlessFixture, EventsReachEveryClientInEmissionOrder) {
  start();
  Client a(socket_), b(socket_);
  // Both clients are known to the shell once they have been answered.
  a.request(R"({"id":0,"windows":null})");
  b.request(R"({"id":0,"windows":null})");

  std::vector<std::thread> emitters;
  std::atomic<int> next{0};
  std::mutex order_mu;
  std::vector<int> order;
  for (int t = 0; t < 4; ++t) {
    emitters.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // The lock makes emission order match the recorded order across the four threads, giving
        // 200 ticks.
        std::lock_guard lock(order_mu);  // emission order = the order recorded here
        int n = next++;
        order.push_back(n);
        shell_->emit("tick", "{\"n\":" + std::to_string(n) + "}");
      }
    });
  }
  for (auto& t : emitters) t.join();
  // emit_to("main") still reaches every client, with target "main". An unknown target is refused,
  // and a payload that is not JSON is dropped.
  ASSERT_TRUE(shell_->emit_to("main", "only-main", "\"x\"").ok());
  EXPECT_FALSE(shell_->emit_to("floating", "nobody", "1").ok());
  shell_->emit("broken", "{not json");  // dropped, never sent half-formed

  for (Client* c : {&a, &b}) {
    for (int expected : order) {
      EXPECT_EQ(c->line(), "{\"event\":\"tick\",\"payload\":{\"n\":" + std::to_string(expected) +
                               "},\"target\":null}");
    }
    EXPECT_EQ(c->line(), R"({"event":"only-main","payload":"x","target":"main"})");
    EXPECT_EQ(c->line(300ms), "");
  }
}

// The event emitted before reply() comes before the answer, and the one after it follows.
TEST_F(HeadlessFixture, EventsEmittedBeforeAnAnswerArriveBeforeIt) {
  start();
  Client c(socket_);
  c.send(R"({"id":9,"invoke":"emit","args":{}})");
  EXPECT_EQ(c.line(), R"({"event":"first","payload":{"n":1},"target":null})");
  EXPECT_EQ(c.line(), R"({"id":9,"ok":null})");
  EXPECT_EQ(c.line(), R"({"event":"second","payload":[true],"target":null})");
}

TEST_F(HeadlessFixture, InvalidAnswerTextIsTurnedIntoAnError) {
  start();
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"invoke":"bad_answer","args":{}})"),
            R"({"id":1,"err":"the command answered with invalid JSON"})");
}

// focus_gained on "floating" also clears focus on "main". An unknown event name or window is
// refused before the hook, so the hook sees only the two accepted events.
TEST_F(HeadlessFixture, FocusEventsUpdateTheModelAndReachTheHook) {
  start({}, {window("main"), window("floating")});
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"window_event":"focus_gained","window":"floating"})"),
            R"({"id":1,"ok":null})");
  EXPECT_TRUE(shell_->window_state("floating")->focused);
  EXPECT_FALSE(shell_->window_state("main")->focused);
  c.request(R"({"id":2,"window_event":"focus_lost","window":"floating"})");
  EXPECT_FALSE(shell_->window_state("floating")->focused);
  EXPECT_EQ(c.request(R"({"id":3,"window_event":"moved","window":"main"})"),
            R"({"id":3,"err":"unknown window event: moved"})");
  EXPECT_EQ(c.request(R"({"id":4,"window_event":"focus_lost","window":"updates"})"),
            R"({"id":4,"err":"window not found: updates"})");
  std::lock_guard lock(mu_);
  EXPECT_EQ(window_events_, (std::vector<std::pair<std::string, WindowEvent>>{
                                {"floating", WindowEvent::FocusGained},
                                {"floating", WindowEvent::FocusLost}}));
}

// close_requested removes the window and passes CloseRequested then Destroyed to the hook. Once
// the last window is gone, the run ends with 0, the socket closes and its file is removed.
TEST_F(HeadlessFixture, ClosingTheLastWindowEndsTheRunWithZero) {
  start({}, {window("main"), window("floating")});
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"window_event":"close_requested","window":"main"})"),
            R"({"id":1,"ok":null})");
  EXPECT_FALSE(shell_->has_window("main"));
  // close() from another thread goes through the main thread's loop.
  std::thread([this] { EXPECT_TRUE(shell_->close("floating").ok()); }).join();
  EXPECT_FALSE(shell_->close("nowhere").ok());
  EXPECT_EQ(wait_run(), 0);
  EXPECT_EQ(c.line(), "");  // the socket closes
  EXPECT_FALSE(fs::exists(socket_));
  std::lock_guard lock(mu_);
  EXPECT_EQ(window_events_, (std::vector<std::pair<std::string, WindowEvent>>{
                                {"main", WindowEvent::CloseRequested},
                                {"main", WindowEvent::Destroyed},
                                {"floating", WindowEvent::CloseRequested},
                                {"floating", WindowEvent::Destroyed}}));
}

// quit calls exit(3) before replying, yet the answer is still delivered. Then every client's
// connection closes.
TEST_F(HeadlessFixture, ExitAnswersFirstThenEndsWithItsCode) {
  start();
  Client c(socket_), other(socket_);
  other.request(R"({"id":0,"windows":null})");
  c.send(R"({"id":1,"invoke":"quit","args":{}})");
  EXPECT_EQ(c.line(), R"({"id":1,"ok":null})");
  EXPECT_EQ(wait_run(), 3);
  EXPECT_EQ(c.line(), "");
  EXPECT_EQ(other.line(), "");
}

// An unreadable request has no id, so the answer carries id null and the parser's own message
// after "invalid request: ".
TEST_F(HeadlessFixture, UnreadableRequestsAreAnsweredWithoutAnId) {
  start();
  Client c(socket_);
  auto answer = json::parse(c.request("{oops"));
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE((*answer)["id"].is_null());
  EXPECT_EQ((*answer)["err"].as_string(), "invalid request: " + json::parse("{oops").error());
  EXPECT_EQ(c.request("[]"), R"({"id":null,"err":"a request must be a JSON object"})");
  EXPECT_EQ(c.request(R"({"id":2,"launch":true})"),
            R"({"id":2,"err":"unknown request: expected invoke, window_event or windows"})");
  EXPECT_EQ(c.request(R"({"id":3,"invoke":5})"), R"({"id":3,"err":"invoke needs a command name"})");
  // Still serving.
  EXPECT_EQ(c.request(R"({"id":4,"invoke":"echo","args":1})"), R"({"id":4,"ok":1})");
}

// plugin_allowed receives the requesting window's label and the full command key. A request
// without "window" runs as "main", and its args label still selects "floating", whose title is
// returned. plugin:event|emit sends its event before the answer.
TEST_F(HeadlessFixture, ShellCommandsFollowTheGrant) {
  Hooks hooks;
  hooks.plugin_allowed = [](const std::string& label, const std::string& key) {
    return label == "main" && key != "plugin:window|is_visible";
  };
  start(std::move(hooks), {window("main"), window("floating")});
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"invoke":"plugin:window|is_visible","args":{}})"),
            R"({"id":1,"err":"plugin:window|is_visible not allowed on window \"main\""})");
  EXPECT_EQ(c.request(R"({"id":2,"invoke":"plugin:window|is_maximized","args":{},"window":"floating"})"),
            R"({"id":2,"err":"plugin:window|is_maximized not allowed on window \"floating\""})");
  EXPECT_EQ(c.request(R"({"id":3,"invoke":"plugin:window|title","args":{"label":"floating"}})"),
            R"({"id":3,"ok":"Quillet"})");
  std::vector<std::string> events;
  EXPECT_EQ(c.request(R"({"id":4,"invoke":"plugin:event|emit","args":{"event":"e","payload":{"k":1}}})",
                      &events),
            R"({"id":4,"ok":null})");
  EXPECT_EQ(events, std::vector<std::string>{R"({"event":"e","payload":{"k":1},"target":null})"});
  // Shell commands never reach the program's command surface.
  std::lock_guard lock(mu_);
  EXPECT_TRUE(invocations_.empty());
}

// Without plugin_allowed, a query is allowed on "main" but not on "other", and close is refused
// even on "main", which stays open.
TEST_F(HeadlessFixture, DefaultGrantCoversQueriesNotActions) {
  start({}, {window("main"), window("other")});
  Client c(socket_);
  EXPECT_EQ(c.request(R"({"id":1,"invoke":"plugin:window|is_minimized","args":{}})"),
            R"({"id":1,"ok":false})");
  EXPECT_EQ(c.request(R"({"id":2,"invoke":"plugin:window|close","args":{}})"),
            R"({"id":2,"err":"plugin:window|close not allowed on window \"main\""})");
  EXPECT_EQ(c.request(R"({"id":3,"invoke":"plugin:window|is_minimized","args":{},"window":"other"})"),
            R"({"id":3,"err":"plugin:window|is_minimized not allowed on window \"other\""})");
  EXPECT_TRUE(shell_->has_window("main"));
}

// A shell built without a socket and never run still serves the model through direct calls. Scale
// 2 makes the 400-wide "main" 800 wide, centred at x = 100 + (1600 - 800) / 2 = 500. The explicit
// position of "floating" is kept, and it starts unfocused.
TEST(HeadlessWindows, ModelOperations) {
  HeadlessShell shell(Options{std::nullopt, Monitor{100, 0, 1600, 900, 2.0}});
  WindowConfig floating = window("floating", 60, 60);
  floating.x = 5;
  floating.y = 7;
  floating.focused = false;
  ASSERT_TRUE(shell.create_window(window("main", 400, 300)).ok());
  ASSERT_TRUE(shell.create_window(floating).ok());
  EXPECT_FALSE(shell.create_window(window("main")).ok());

  auto main = *shell.window_state("main");
  EXPECT_EQ(main.width, 800u);  // logical size times the scale
  EXPECT_EQ(main.x, 100 + (1600 - 800) / 2);
  EXPECT_TRUE(main.focused);
  auto f = *shell.window_state("floating");
  EXPECT_EQ(f.x, 5);
  EXPECT_FALSE(f.focused);

  // Maximizing fills the monitor width (1600). Unmaximizing restores the earlier position and
  // size.
  ASSERT_TRUE(shell.maximize("main").ok());
  EXPECT_TRUE(shell.is_maximized("main").value());
  EXPECT_EQ(shell.window_state("main")->width, 1600u);
  ASSERT_TRUE(shell.unmaximize("main").ok());
  EXPECT_EQ(shell.window_state("main")->x, main.x);
  EXPECT_EQ(shell.window_state("main")->width, 800u);

  ASSERT_TRUE(shell.focus("floating").ok());
  EXPECT_FALSE(shell.window_state("main")->focused);
  // Minimizing a window also takes its focus away.
  ASSERT_TRUE(shell.minimize("floating").ok());
  EXPECT_FALSE(shell.window_state("floating")->focused);
  ASSERT_TRUE(shell.set_outer_position("floating", -3, 9).ok());
  EXPECT_EQ(shell.outer_position("floating").value().x, -3);
  ASSERT_TRUE(shell.hide("main").ok());
  EXPECT_FALSE(shell.window_state("main")->visible);

  for (auto status : {shell.show("x"), shell.focus("x"), shell.minimize("x"), shell.close("x"),
                      shell.set_outer_position("x", 0, 0)}) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "window not found: x");
  }
  auto monitor = shell.primary_monitor();
  ASSERT_TRUE(monitor.ok() && monitor->has_value());
  EXPECT_EQ((*monitor)->scale, 2.0);
}

struct MonitorCase {
  const char* text;
  std::optional<Monitor> expected;
};
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.text; }

class MonitorParsing : public ::testing::TestWithParam<MonitorCase> {};

// Every refusal must name the expected WxH@S form.
TEST_P(MonitorParsing, Reads) {
  auto got = parse_monitor(GetParam().text);
  if (!GetParam().expected) {
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("expected WxH@S"), std::string::npos);
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->width, GetParam().expected->width);
  EXPECT_EQ(got->height, GetParam().expected->height);
  EXPECT_EQ(got->scale, GetParam().expected->scale);
  EXPECT_EQ(got->x, GetParam().expected->x);
  EXPECT_EQ(got->y, GetParam().expected->y);
}

// The form is WxH, with an optional @S defaulting to 1 and an optional +X+Y whose parts may be
// negative. A zero or negative size, a zero scale, trailing text, a half position or a coordinate
// outside 32 bits is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, MonitorParsing,
    ::testing::Values(MonitorCase{"1920x1080@1", Monitor{0, 0, 1920, 1080, 1.0}},
                      MonitorCase{"2560x1440@1.5", Monitor{0, 0, 2560, 1440, 1.5}},
                      MonitorCase{"800x600", Monitor{0, 0, 800, 600, 1.0}},
                      MonitorCase{"800x600@0", std::nullopt}, MonitorCase{"0x600@1", std::nullopt},
                      MonitorCase{"800*600@1", std::nullopt}, MonitorCase{"800x@1", std::nullopt},
                      MonitorCase{"800x600@", std::nullopt}, MonitorCase{"-800x600", std::nullopt},
                      MonitorCase{"800x600@1x", std::nullopt}, MonitorCase{"", std::nullopt},
                      MonitorCase{"1920x1080@1+-1920+0", Monitor{-1920, 0, 1920, 1080, 1.0}},
                      MonitorCase{"800x600+10+-20", Monitor{10, -20, 800, 600, 1.0}},
                      MonitorCase{"800x600@1+10", std::nullopt},
                      MonitorCase{"800x600@1++5", std::nullopt},
                      MonitorCase{"800x600@1+5+", std::nullopt},
                      MonitorCase{"800x600@1+5+9999999999", std::nullopt}));

// Its own options are taken in both "--opt value" and "--opt=value" form and removed. All other
// arguments, the program name included, keep their order.
TEST(HeadlessCommandLine, TakesOutItsOwnOptions) {
  const char* argv[] = {"/bin/quillet-headless", "a.txt", "--automation-socket", "/tmp/s.sock",
                        "--hidden", "--monitor=1280x720@2", "-v", "b c"};
  auto parsed = parse_command_line(8, argv);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->args, (std::vector<std::string>{"/bin/quillet-headless", "a.txt", "--hidden",
                                                    "-v", "b c"}));
  EXPECT_EQ(parsed->options.automation_socket, fs::path("/tmp/s.sock"));
  EXPECT_EQ(parsed->options.monitor.width, 1280u);
  EXPECT_EQ(parsed->options.monitor.scale, 2.0);

  // With no options, there is no automation socket and the monitor is 1920x1080.
  const char* defaults[] = {"q"};
  auto plain = parse_command_line(1, defaults);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->options.automation_socket);
  EXPECT_EQ(plain->options.monitor.width, 1920u);
  EXPECT_EQ(plain->options.monitor.height, 1080u);

  EXPECT_FALSE(plain->options.hold_start);
  const char* held[] = {"q", "--hold-start=/tmp/hold", "a.txt"};
  auto holding = parse_command_line(3, held);
  ASSERT_TRUE(holding.ok()) << holding.error();
  EXPECT_EQ(holding->options.hold_start, fs::path("/tmp/hold"));
  EXPECT_EQ(holding->args, (std::vector<std::string>{"q", "a.txt"}));

  // An option given without its value, or an unreadable monitor, fails the whole parse.
  const char* missing[] = {"q", "--automation-socket"};
  EXPECT_FALSE(parse_command_line(2, missing).ok());
  const char* no_hold[] = {"q", "--hold-start"};
  EXPECT_FALSE(parse_command_line(2, no_hold).ok());
  const char* bad_monitor[] = {"q", "--monitor", "big"};
  EXPECT_FALSE(parse_command_line(3, bad_monitor).ok());

  // No monitor at all: the query finds none.
  const char* none[] = {"q", "--monitor", "none"};
  auto without = parse_command_line(3, none);
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_FALSE(without->options.has_monitor);
  HeadlessShell shell(without->options);
  auto monitor = shell.primary_monitor();
  ASSERT_TRUE(monitor.ok());
  EXPECT_FALSE(monitor->has_value());
}

}  // namespace
}  // namespace quillet::shell::headless
