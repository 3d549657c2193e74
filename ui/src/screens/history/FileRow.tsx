// One recorded file of an opened transfer: its name, time taken, size and
// status, with Reveal and Resend.

import { Archive, Clock, File, FileCode, FileText, FolderOpen, Image, LoaderCircle, Music, RefreshCw, Video, type LucideIcon } from 'lucide-preact';
import { formatFileSize } from '../../format';
import { useTranslation } from '../../i18n';
import type { FileRecord } from '../../shell';
import { fileKind, type FileKind } from './fileKind';
import { statusLabel } from './statusLabel';

const KIND_ICONS: Record<FileKind, LucideIcon> = {
  pdf: FileText,
  image: Image,
  video: Video,
  audio: Music,
  archive: Archive,
  code: FileCode,
  file: File,
};

/** The busy key of a file's resend. */
export const fileResendKey = (record: FileRecord) => `file-${record.id || record.filename}`;

export interface FileRowProps {
  record: FileRecord;
  busyKey: string | null;
  onReveal: (path: string | null) => void;
  onResend: (record: FileRecord) => void;
}

export function FileRow({ record, busyKey, onReveal, onResend }: FileRowProps) {
  const { t } = useTranslation();
  const kind = fileKind(record.filename);
  const Icon = KIND_ICONS[kind];
  const key = fileResendKey(record);
  const mine = busyKey === key;
  return (
    <div class="history-file" data-kind={kind}>
      <Icon size={18} class="history-file-icon" />
      <span class="history-file-name" title={record.filename}>
        {record.filename}
      </span>
      <div class="history-file-meta">
        {record.duration ? (
          <span class="history-chip history-duration" title="Time taken">
            <Clock size={12} /> {record.duration}
          </span>
        ) : null}
        <span class="history-file-size">{formatFileSize(record.size)}</span>
        <span class={record.status === 'Success' ? 'history-chip history-status ok' : 'history-chip history-status bad'}>
          {statusLabel(record.status, t)}
        </span>
        <button type="button" class="history-file-button history-reveal" title={t('btn_reveal', 'Show in Folder')} onClick={() => onReveal(record.path)}>
          <FolderOpen size={14} /> {t('btn_reveal_short', 'Reveal')}
        </button>
        <button
          type="button"
          class="history-file-button history-file-resend"
          title={t('btn_resend', 'Resend File')}
          disabled={busyKey !== null}
          style={busyKey !== null && !mine ? { opacity: 0.5 } : undefined}
          onClick={() => onResend(record)}
        >
          {mine ? <LoaderCircle size={14} class="spin" /> : <RefreshCw size={14} />} {t('btn_resend_short', 'Resend')}
        </button>
      </div>
    </div>
  );
}
