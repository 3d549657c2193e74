import { Clock, File, FileArchive, FileAudio, FileCode, FileImage, FileVideo, X } from 'lucide-preact';
import type { FileEntry, ProgressRow } from '../app/types';
import { formatFileSize } from '../format';
import { useTranslation } from '../i18n';
import { fileKind, type FileKind } from './fileKind';
import './file-card.css';

const ICONS: Record<FileKind, typeof File> = {
  image: FileImage,
  video: FileVideo,
  audio: FileAudio,
  archive: FileArchive,
  code: FileCode,
  file: File,
};

export interface FileCardProps {
  file: FileEntry;
  progress?: ProgressRow;
  /** The status as this screen words it. */
  statusLabel?: (status: string) => string;
  /** The second line when the file has no path. */
  emptyPathText?: string;
  /** Present while the file may still be taken off the list. */
  onRemove?: () => void;
}

/** One file with its progress: name, size, path, elapsed time, percentage, status and bar. */
export function FileCard({ file, progress, statusLabel, emptyPathText, onRemove }: FileCardProps) {
  const { t } = useTranslation();
  const pct = progress?.pct ?? 0;
  const status = progress?.status ?? '';
  const active = (pct > 0 && pct < 100) || (pct === 0 && status !== '' && status !== t('status_waiting', 'Waiting'));
  const total = progress?.totalBytes ?? file.size ?? 0;
  const transferred = progress?.transferredBytes;
  const size =
    transferred !== undefined && (active || pct === 100)
      ? `${formatFileSize(transferred)} / ${formatFileSize(total)}`
      : formatFileSize(total);
  const done = status === t('status_completed', 'Completed');
  const Icon = ICONS[fileKind(file.name)];
  return (
    <div class="file-card" data-active={active ? 'true' : 'false'}>
      <div class="file-card-row">
        <div class="file-card-icon">
          <Icon size={22} />
        </div>
        <div class="file-card-info">
          <div class="file-card-title">
            <span class="file-card-name" title={file.name}>
              {file.name}
            </span>
            <span class="file-card-size">{size}</span>
          </div>
          <div class="file-card-path" title={file.path}>
            {file.path || emptyPathText || ''}
          </div>
        </div>
        <div class="file-card-side">
          {progress?.duration ? (
            <span class="file-card-duration">
              <Clock size={12} />
              {progress.duration}
            </span>
          ) : null}
          <span class="file-card-pct">{`${pct}%`}</span>
          {status ? (
            <span class="file-card-status" data-done={done ? 'true' : 'false'}>
              {statusLabel ? statusLabel(status) : status}
            </span>
          ) : null}
        </div>
        {onRemove ? (
          <button type="button" class="file-card-remove" aria-label="Remove" onClick={onRemove}>
            <X size={16} />
          </button>
        ) : null}
      </div>
      <div class="file-card-bar">
        <div class="file-card-fill" style={{ width: `${Math.max(0, Math.min(100, pct))}%` }} />
      </div>
    </div>
  );
}
