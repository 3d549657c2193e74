// The settings screen's update box: the running version, the result of the last
// check, and the way to the updater while a release is known.

import { CloudDownload, Loader2, RefreshCw, TriangleAlert } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslation } from '../../i18n';
import { packageInfo } from '../../packageInfo';
import { errorText, type UpdateInfo } from '../../shell';
import { getAppVersion, openUpdater, runUpdateCheck } from '../../update';
import { updateStatusLine } from './updateStatus';

export interface UpdateSectionProps {
  /** Shows the main window's offer for a release; without it a mandatory release is offered like an optional one. */
  onTriggerUpdate?: (update: UpdateInfo) => void;
}

export function UpdateSection({ onTriggerUpdate }: UpdateSectionProps) {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string>(packageInfo.version);
  const [checking, setChecking] = useState(false);
  const [ended, setEnded] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const open = useRef(true);

  useEffect(() => {
    getAppVersion().then((v) => {
      if (open.current && v) setVersion(v);
    });
    return () => {
      open.current = false;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    setEnded(false);
    try {
      const outcome = await runUpdateCheck();
      if (outcome.status === 'failed') {
        // What was known before stays: the check said nothing new.
        if (open.current) setFailure(outcome.error);
      } else {
        const found = outcome.status === 'found' ? outcome.update : null;
        if (open.current) {
          setFailure(null);
          setUpdate(found);
        }
        if (found && found.is_force_update === true && onTriggerUpdate) onTriggerUpdate(found);
      }
    } catch (err) {
      console.error('Check update failed:', errorText(err));
      if (open.current) {
        setFailure(errorText(err));
        setUpdate(null);
      }
    }
    if (open.current) {
      setEnded(true);
      setChecking(false);
    }
  };

  const updateNow = () => {
    if (!update) return;
    if (update.is_force_update === true && onTriggerUpdate) onTriggerUpdate(update);
    else void openUpdater(update);
  };

  const status = updateStatusLine({ checking, ended, failed: failure !== null, update });
  const size = update && update.size ? update.size : null;
  const notes = update && typeof update.notes === 'string' && update.notes ? update.notes : null;

  return (
    <>
      <div class="settings-update-box">
        <div class="settings-update-info">
          <div class="settings-update-product">
            <span class="settings-update-name">Quillet Desktop</span>
            <span class="settings-version-badge">v{version}</span>
          </div>
          <p class={`settings-update-status tone-${status.tone}`} data-key={status.key}>
            {t(status.key, status.text)}
            {status.suffix}
          </p>
          {status.failed ? (
            <p class="settings-update-failed" title={failure ?? undefined}>
              <TriangleAlert size={14} />
              {`${t('btn_check_updates', 'Check Updates')}: ${t('status_failed', 'Failed')}`}
            </p>
          ) : null}
        </div>
        <div class="settings-update-actions">
          <button type="button" class="btn-secondary settings-check-updates" disabled={checking} onClick={check}>
            {checking ? <Loader2 class="spin" size={18} /> : <RefreshCw size={18} />}
            {checking ? t('btn_checking', 'Checking...') : t('btn_check_updates', 'Check Updates')}
          </button>
          {update ? (
            <button type="button" class="btn-primary settings-update-now" onClick={updateNow}>
              <CloudDownload size={18} />
              {t('btn_update_now', 'Update Now')}
            </button>
          ) : null}
        </div>
      </div>
      {update ? (
        <div class="settings-release-notes">
          <div class="settings-release-notes-head">
            <span>Release Notes (v{update.version})</span>
            {size ? <span class="settings-release-size">Size: {size}</span> : null}
          </div>
          {notes ? <div class="settings-release-notes-body">{notes}</div> : null}
        </div>
      ) : null}
    </>
  );
}
