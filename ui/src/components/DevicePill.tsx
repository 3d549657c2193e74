import { Monitor, Smartphone } from 'lucide-preact';
import { isPhoneName } from './isPhoneName';
import './device-pill.css';

/** The peer's name in a pill beside a screen's heading; long names end in an ellipsis. */
export function DevicePill({ name, tone }: { name: string; tone: 'accent' | 'success' }) {
  const Icon = isPhoneName(name) ? Smartphone : Monitor;
  return (
    <span class="device-pill" data-tone={tone} title={name}>
      <Icon size={14} />
      <span class="device-pill-name">{name}</span>
    </span>
  );
}
