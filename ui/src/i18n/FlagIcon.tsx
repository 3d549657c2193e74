import type { Language } from './languages';
import './flag-icon.css';

export interface FlagIconProps {
  language?: Pick<Language, 'flagCode'> | null;
  width?: number;
  height?: number;
  borderRadius?: number;
}

/** The flag that stands for a language; nothing without a row or a flag code. */
export function FlagIcon({ language, width = 24, height = 18, borderRadius = 2 }: FlagIconProps) {
  if (!language || !language.flagCode) return null;
  return (
    <img
      src={`./flags/${language.flagCode.toLowerCase()}.png`}
      alt={language.flagCode}
      width={width}
      height={height}
      class="flag-icon"
      style={{ width: `${width}px`, height: `${height}px`, borderRadius: `${borderRadius}px` }}
    />
  );
}
