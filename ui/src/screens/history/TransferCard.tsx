// One recorded transfer: who it was with, how many files and when; opened, the
// list of its files.

import { ArrowDown, ArrowUp, ChevronDown, ChevronUp, LoaderCircle, RefreshCw, Trash2 } from 'lucide-preact';
import type { JSX } from 'preact';
import { useTranslation } from '../../i18n';
import type { DeviceInfo, FileRecord, TransferSession } from '../../shell';
import { FileRow } from './FileRow';
import { statusLabel } from './statusLabel';
import { displayName, fileCount, isExpandable, isSent } from './transferList';

/** The busy key of a whole transfer's resend. */
export const sessionResendKey = (transfer: TransferSession) => `session-${transfer.id}`;

export interface TransferCardProps {
  transfer: TransferSession;
  devices: readonly DeviceInfo[];
  expanded: boolean;
  files: readonly FileRecord[];
  loadingFiles: boolean;
  busyKey: string | null;
  onToggle: (transfer: TransferSession) => void;
  onResend: (transfer: TransferSession) => void;
  onDelete: (transfer: TransferSession) => void;
  onReveal: (path: string | null) => void;
  onResendFile: (record: FileRecord) => void;
}

export function TransferCard(props: TransferCardProps) {
  const { transfer, devices, expanded, files, loadingFiles, busyKey } = props;
  const { t } = useTranslation();
  const sent = isSent(transfer);
  const expandable = isExpandable(transfer);
  const count = fileCount(transfer);
  const mine = busyKey === sessionResendKey(transfer);
  const busy = busyKey !== null;
  const name = displayName(transfer.target_device, devices, t('device_nearby', 'Nearby Device'));
  // The buttons on the head act alone: a click on them does not open the card.
  const own = (fn: () => void) => (event: JSX.TargetedMouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    fn();
  };

  return (
    <div class="card history-card" data-id={transfer.id} data-expanded={expanded ? 'true' : 'false'}>
      <div
        class={expandable ? 'history-card-head expandable' : 'history-card-head'}
        onClick={expandable ? () => props.onToggle(transfer) : undefined}
      >
        <div class={sent ? 'history-direction sent' : 'history-direction received'}>
          {sent ? <ArrowUp size={28} /> : <ArrowDown size={28} />}
        </div>
        <div class="history-card-text">
          <h3 class="history-card-title">
            <span class="history-card-title-text">
              {sent ? t('status_sent', 'Sent') : t('status_received', 'Received')}{' '}
              {sent ? t('direction_to', 'to') : t('direction_from', 'from')} {name}
            </span>
            {transfer.status === 'Cancelled' ? <span class="history-badge">{statusLabel(transfer.status, t)}</span> : null}
          </h3>
          <div class="history-card-sub">
            {count} {count === 1 ? t('file', 'file') : t('files', 'files')} • {transfer.timestamp}
          </div>
        </div>
        <div class="history-card-actions">
          {expandable ? (
            <button
              type="button"
              class="history-card-button history-resend"
              title={t('btn_resend', 'Resend')}
              disabled={busy}
              style={busy && !mine ? { opacity: 0.5 } : undefined}
              onClick={own(() => props.onResend(transfer))}
            >
              {mine ? <LoaderCircle size={18} class="spin" /> : <RefreshCw size={18} />}
            </button>
          ) : null}
          <button
            type="button"
            class="history-card-button history-delete"
            title={t('btn_delete', 'Delete')}
            disabled={busy}
            style={busy ? { opacity: 0.5 } : undefined}
            onClick={own(() => props.onDelete(transfer))}
          >
            <Trash2 size={18} />
          </button>
          {expandable ? (
            <span
              class="history-chevron-toggle"
              title={expanded ? t('tooltip_collapse_files', 'Collapse files') : t('tooltip_expand_files', 'Expand files')}
            >
              {expanded ? <ChevronUp size={24} /> : <ChevronDown size={24} />}
            </span>
          ) : null}
        </div>
      </div>
      {expanded ? (
        <div class="history-files">
          {loadingFiles ? (
            <div class="history-files-loading">{t('msg_loading_files', 'Loading file details...')}</div>
          ) : (
            files.map((record, i) => (
              <FileRow key={record.id || i} record={record} busyKey={busyKey} onReveal={props.onReveal} onResend={props.onResendFile} />
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}
