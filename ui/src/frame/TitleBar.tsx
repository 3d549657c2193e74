// The bar across the top of the main window's content column: where the user
// is, a handle to move the frameless window, and its three window buttons.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTranslation } from '../i18n';
import { appWindow, errorText, showFloatingWindow } from '../shell';
import { DRAG_REGION, startWindowDrag } from './dragRegion';
import { pageLabel } from './tabs';
import './TitleBar.css';

export interface TitleBarProps {
  /** The screen on display: a tab id, or "sender"/"receiver" while a transfer holds the window. */
  currentTab?: string;
  /** A transfer is active: minimizing then opens the floating progress window. */
  isTransferring?: boolean;
  /** The user lets the floating progress window appear. */
  canShowFloatingWindow?: boolean;
}

// Presses, clicks and double clicks on the window buttons belong to the buttons
// alone: they neither start a drag nor reach the bar's double-click toggle.
const swallow = (event: Event) => event.stopPropagation();

async function minimizeWindow(isTransferring: boolean, canShowFloatingWindow: boolean) {
  if (isTransferring && canShowFloatingWindow) {
    try {
      // Opens the floating window and minimizes this one by itself.
      await showFloatingWindow();
      return;
    } catch (err) {
      console.error('Failed to show floating window:', errorText(err));
    }
  }
  try {
    await appWindow.minimize();
  } catch (err) {
    console.error('Minimize error:', errorText(err));
  }
}

async function closeWindow() {
  try {
    await appWindow.close();
  } catch (err) {
    console.error('Close error:', errorText(err));
  }
}

export function TitleBar({ currentTab = 'home', isTransferring = false, canShowFloatingWindow = true }: TitleBarProps) {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);

  // The glyph of the middle button follows the window, whatever maximized or
  // restored it: read once now and again after every resize.
  useEffect(() => {
    let alive = true;
    const read = () =>
      appWindow.readMaximized().then(
        (state) => alive && setMaximized(state),
        () => {
          /* unknown: keep the glyph as it is */
        },
      );
    read();
    const stop = appWindow.onResized(read);
    return () => {
      alive = false;
      stop();
    };
  }, []);

  const toggle = () =>
    appWindow.toggleMaximize().then(setMaximized, (err) => console.error('Toggle maximize error:', errorText(err)));

  const onBarDoubleClick = (event: JSX.TargetedMouseEvent<HTMLElement>) => {
    if (event.button === 0) toggle();
  };

  return (
    <header class="title-bar" {...DRAG_REGION} onMouseDown={startWindowDrag} onDblClick={onBarDoubleClick}>
      <div class="title-bar-location" {...DRAG_REGION}>
        <span class="title-bar-product" {...DRAG_REGION}>
          Quillet
        </span>
        <span class="title-bar-separator" {...DRAG_REGION}>
          /
        </span>
        <span class="title-bar-page" {...DRAG_REGION}>
          {pageLabel(currentTab, t)}
        </span>
      </div>
      <div class="title-bar-spacer" {...DRAG_REGION} />
      <div class="title-bar-buttons" onMouseDown={swallow} onClick={swallow} onDblClick={swallow}>
        <button
          type="button"
          class="title-bar-button title-bar-minimize"
          title="Minimize"
          onClick={() => minimizeWindow(isTransferring, canShowFloatingWindow)}
        >
          <svg width="13" height="13" viewBox="0 0 13 13" aria-hidden="true">
            <rect x="1" y="7.2" width="11" height="1.6" rx="0.8" fill="currentColor" />
          </svg>
        </button>
        <button
          type="button"
          class="title-bar-button title-bar-maximize"
          title={maximized ? 'Restore' : 'Maximize'}
          data-maximized={maximized ? 'true' : 'false'}
          onClick={toggle}
        >
          <svg width="13" height="13" viewBox="0 0 13 13" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.3">
            {maximized ? (
              <>
                <path d="M3.5 3.5V1.5h8v8h-2" />
                <rect x="1.5" y="3.5" width="8" height="8" />
              </>
            ) : (
              <rect x="1.5" y="1.5" width="10" height="10" />
            )}
          </svg>
        </button>
        <button type="button" class="title-bar-button title-bar-close" title="Close" onClick={closeWindow}>
          <svg width="13" height="13" viewBox="0 0 13 13" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round">
            <path d="M1.5 1.5l10 10M11.5 1.5l-10 10" />
          </svg>
        </button>
      </div>
    </header>
  );
}
