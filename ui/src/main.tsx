// Entry of the page script of the main and floating windows.

// The shared style sheet comes first, so the screens' own sheets follow it.
import './styles/index.css';
import { render } from 'preact';
import { AppRoot } from './app/AppRoot';
import { FloatingWidget } from './screens/floating/FloatingWidget';
import { initLanguage } from './i18n';

/** The floating window loads index.html?window=floating. */
export function isFloatingPage(): boolean {
  return window.location.search.includes('window=floating');
}

initLanguage();

const root = document.getElementById('root');
if (root) {
  if (isFloatingPage()) {
    // The floating window is see-through around its round widget: nothing of
    // the page (the document, its body, the root) paints behind the bubble. It
    // shows no animated splash and keeps the dark variables.
    for (const el of [document.documentElement, document.body, root]) el.style.background = 'transparent';
    document.getElementById('initial-splash')?.remove();
    render(<FloatingWidget />, root);
  } else {
    render(<AppRoot />, root);
  }
}
