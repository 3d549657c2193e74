import { ChevronRight } from 'lucide-preact';
import { useTranslation } from '../i18n';
import './divider-button.css';

export interface DividerButtonProps {
  /** The button's text; default: the "OR" label. */
  title?: string;
  /** The row's CSS margin; default "24px 0 12px 0". */
  margin?: string;
  /** The action; without one the button is inert. */
  onClickCallback?: () => void;
}

/** A horizontal rule with a pill button in its middle. */
export function DividerButton({ title, margin = '24px 0 12px 0', onClickCallback }: DividerButtonProps) {
  const { t } = useTranslation();
  const active = typeof onClickCallback === 'function';
  return (
    <div class="divider-button" style={{ margin }}>
      <div class="divider-button-line" />
      <button
        type="button"
        class="divider-button-pill"
        data-active={active ? 'true' : 'false'}
        onClick={active ? () => onClickCallback() : undefined}
      >
        {title ?? t('label_or_upper')}
        {active ? <ChevronRight size={16} /> : null}
      </button>
      <div class="divider-button-line" />
    </div>
  );
}
