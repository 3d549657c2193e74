// The language picker: a head showing the current language and a list of every
// language of the table, folded out under it.

import { Check, ChevronDown, ChevronUp, Globe, Loader2 } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { FlagIcon, LANGUAGES, useTranslation } from '../../i18n';

export interface LanguagePickerProps {
  /** A picked language is being applied. */
  busy: boolean;
  /** Called with the picked row's code; the list is already closed. */
  onPick: (code: string) => void;
}

export function LanguagePicker({ busy, onPick }: LanguagePickerProps) {
  const { language } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  // A mouse press anywhere outside the picker folds the list.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  // A stored code that no row has shows English and marks no row.
  const current = LANGUAGES.find((row) => row.code === language);
  const shown = current ?? LANGUAGES[0];

  return (
    <div class="language-picker" ref={root} data-open={open ? 'true' : 'false'}>
      <button type="button" class="language-picker-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span class="language-picker-current" data-code={shown.code}>
          <strong>{shown.flagCode}</strong>
          <span class="language-name">{shown.name}</span>
          <span class="language-native">({shown.native})</span>
        </span>
        <span class="language-picker-icons">
          {busy ? <Loader2 class="spin language-picker-busy" size={18} /> : <Globe size={18} />}
          {open ? <ChevronUp size={18} /> : <ChevronDown size={18} />}
        </span>
      </button>
      {open ? (
        <ul class="language-picker-list" role="listbox">
          {LANGUAGES.map((row) => {
            const isCurrent = row.code === current?.code;
            return (
              <li
                key={row.code}
                role="option"
                aria-selected={isCurrent}
                class="language-option"
                data-code={row.code}
                data-current={isCurrent ? 'true' : 'false'}
                onClick={() => {
                  setOpen(false);
                  onPick(row.code);
                }}
              >
                <span class="language-option-text">
                  <strong>{row.flagCode}</strong>
                  <span class="language-name">{row.name}</span>
                  <span class="language-native">({row.native})</span>
                </span>
                <span class="language-option-marks">
                  <FlagIcon language={row} width={24} height={18} />
                  {isCurrent ? <Check size={16} class="language-option-check" /> : null}
                </span>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
