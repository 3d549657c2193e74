import { Loader2 } from 'lucide-preact';

export interface ToggleSwitchProps {
  /** Names the switch for tests and assistive tools. */
  name: string;
  label: string;
  checked: boolean;
  /** A change is being applied: the switch is disabled and a loader turns beside it. */
  busy?: boolean;
  /** "shell" draws the larger knob of the shell-integration switch. */
  variant?: 'standard' | 'shell';
  /** Called with the position the user moved the switch to. */
  onChange: (checked: boolean) => void;
}

/**
 * An on-off switch. It shows `checked`, not the position the user clicked: a
 * delayed change moves it only when the change lands.
 */
export function ToggleSwitch({ name, label, checked, busy = false, variant = 'standard', onChange }: ToggleSwitchProps) {
  return (
    <div class="settings-switch-holder">
      {busy ? <Loader2 class="spin settings-switch-loader" size={16} /> : null}
      <label class={`settings-switch settings-switch-${variant}`} data-switch={name} data-busy={busy ? 'true' : 'false'}>
        <input
          type="checkbox"
          role="switch"
          aria-label={label}
          checked={checked}
          disabled={busy}
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
        <span class="settings-switch-track">
          <span class="settings-switch-knob" />
        </span>
      </label>
    </div>
  );
}
