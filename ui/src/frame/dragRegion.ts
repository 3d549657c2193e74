// Window drags from the frame's handles (the title bar and the top of the
// sidebar).
//
// The elements carry the shell's drag-region attribute, and the shell's own
// script acts on it from a listener on the document: a press asks the shell to
// start a drag (refused to the pages), a double press asks it to toggle the
// maximized state (granted). The page handles both gestures itself, so its
// press handler keeps the press from reaching that listener: one double press
// then toggles the window exactly once, by the page.

import type { JSX } from 'preact';
import { appWindow } from '../shell';

/** The attributes of a drag handle. */
export const DRAG_REGION = { 'data-quillet-drag-region': '' } as const;

/** A press of the main button starts a window drag at once; other buttons do nothing. */
export function startWindowDrag(event: JSX.TargetedMouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  event.stopPropagation();
  appWindow.startDragging().catch(() => {
    /* the drag is a convenience: nothing to tell the user */
  });
}
