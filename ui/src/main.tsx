// Entry of the page script of the main and floating windows.

import { render } from 'preact';
import { AppRoot } from './app/AppRoot';
import { FloatingWidget } from './app/FloatingWidget';
import { initLanguage } from './i18n';
import './styles/index.css';

/** The floating window loads index.html?window=floating. */
export function isFloatingPage(): boolean {
  return window.location.search.includes('window=floating');
}

initLanguage();

const root = document.getElementById('root');
if (root) {
  if (isFloatingPage()) {
    // The floating window is see-through around its round widget, shows no
    // animated splash and keeps the dark variables.
    document.body.style.background = 'transparent';
    root.style.background = 'transparent';
    document.getElementById('initial-splash')?.remove();
    render(<FloatingWidget />, root);
  } else {
    render(<AppRoot />, root);
  }
}
