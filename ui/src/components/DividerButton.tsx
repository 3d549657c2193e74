import { ChevronRight } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { useTranslation } from '../i18n';

export interface DividerButtonProps {
  /** The button's text; default: the "OR" label. */
  title?: string;
  /** The row's CSS margin; default "24px 0 12px 0". */
  margin?: string;
  /** The action; without one the button is inert. */
  onClickCallback?: () => void;
}

const line = { flex: 1, height: '1px', background: 'var(--glass-border)' };

/** A horizontal rule with a pill button in its middle. */
export function DividerButton({ title, margin = '24px 0 12px 0', onClickCallback }: DividerButtonProps) {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const active = typeof onClickCallback === 'function';
  const lifted = active && hover;
  return (
    <div class="divider-button" style={{ display: 'flex', alignItems: 'center', width: '100%', margin }}>
      <div style={line} />
      <button
        type="button"
        onClick={active ? () => onClickCallback() : undefined}
        onMouseEnter={active ? () => setHover(true) : undefined}
        onMouseLeave={active ? () => setHover(false) : undefined}
        style={{
          padding: '8px 24px',
          borderRadius: '20px',
          fontSize: '0.85rem',
          fontWeight: 600,
          margin: '0 16px',
          display: 'inline-flex',
          alignItems: 'center',
          gap: '6px',
          background: lifted ? 'var(--bg-glass-hover)' : 'var(--bg-glass)',
          border: '1px solid var(--glass-border)',
          color: lifted ? 'var(--text-primary)' : 'var(--text-secondary)',
          boxShadow: lifted ? '0 6px 16px rgba(0, 0, 0, 0.15)' : '0 2px 8px rgba(0, 0, 0, 0.08)',
          transform: lifted ? 'translateY(-2px) scale(1.03)' : 'none',
          transition: 'all 0.25s cubic-bezier(0.16, 1, 0.3, 1)',
          cursor: active ? 'pointer' : 'default',
        }}
      >
        {title ?? t('label_or_upper')}
        {active ? <ChevronRight size={16} /> : null}
      </button>
      <div style={line} />
    </div>
  );
}
