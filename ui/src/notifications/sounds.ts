// The two notification sounds: a file played at a set volume, and a synthesised
// tone of the same shape when the file cannot be played. Nothing is heard while
// the in-app sound setting is "false".

import { readSetting, STORAGE_KEYS } from '../storage';

export const RECEIVED_SOUND_URL = '/notif_received.wav';
export const CLOSED_SOUND_URL = '/notif_closed.wav';

/** Sounds are on unless the setting holds exactly "false"; read at every call. */
export function isInAppSoundEnabled(): boolean {
  return readSetting(STORAGE_KEYS.inAppSound) !== 'false';
}

type AudioContextCtor = new () => AudioContext;
let context: AudioContext | null = null;

/** The page's one audio context, made on first use; null when the web view has none. */
function audioContext(): AudioContext | null {
  if (!context) {
    const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
    const Ctor = w.AudioContext ?? w.webkitAudioContext;
    if (!Ctor) return null;
    try {
      context = new Ctor();
    } catch {
      return null;
    }
  }
  if (context.state === 'suspended') {
    try {
      context.resume().catch(() => {});
    } catch {
      /* ignored */
    }
  }
  return context;
}

/** One sine voice: gain 0 at start, linear to peak, exponential to 0.001 at end, then stops. */
function voice(ctx: AudioContext, start: number, peakAt: number, peak: number, end: number, freq: (o: OscillatorNode) => void) {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  freq(osc);
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(peak, peakAt);
  gain.gain.exponentialRampToValueAtTime(0.001, end);
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.start(start);
  osc.stop(end);
}

export function playReceivedTone(): void {
  try {
    const ctx = audioContext();
    if (!ctx) return;
    const t = ctx.currentTime;
    voice(ctx, t, t + 0.02, 0.2, t + 0.25, (o) => o.frequency.setValueAtTime(587.33, t));
    voice(ctx, t + 0.08, t + 0.1, 0.25, t + 0.38, (o) => o.frequency.setValueAtTime(880, t + 0.08));
  } catch {
    /* a tone that fails is silent */
  }
}

export function playClosedTone(): void {
  try {
    const ctx = audioContext();
    if (!ctx) return;
    const t = ctx.currentTime;
    voice(ctx, t, t + 0.02, 0.15, t + 0.22, (o) => {
      o.frequency.setValueAtTime(523.25, t);
      o.frequency.exponentialRampToValueAtTime(392, t + 0.15);
    });
  } catch {
    /* a tone that fails is silent */
  }
}

function playFile(url: string, volume: number, fallback: () => void): void {
  if (!isInAppSoundEnabled()) return;
  let started: Promise<void> | undefined;
  try {
    const audio = new Audio(url);
    audio.volume = volume;
    started = audio.play();
  } catch {
    fallback();
    return;
  }
  if (started && typeof started.catch === 'function') started.catch(() => fallback());
}

export function playReceivedSound(): void {
  playFile(RECEIVED_SOUND_URL, 0.6, playReceivedTone);
}

export function playClosedSound(): void {
  playFile(CLOSED_SOUND_URL, 0.45, playClosedTone);
}
