// The head of the history screen: the title with the clear-all and refresh
// buttons, and the filter row (search with its scope, the date range, the sort
// order and key).

import {
  ArrowDownWideNarrow,
  ArrowRight,
  ArrowUpNarrowWide,
  ChevronDown,
  LoaderCircle,
  RefreshCw,
  Search,
  Trash2,
  X,
} from 'lucide-preact';
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslation } from '../../i18n';
import type { ListOptions, SearchScope, SortKey } from './transferList';

type Translate = (key: string, text?: string) => string;

const SCOPES: readonly [SearchScope, string, string][] = [
  ['all', 'filter_all', 'All'],
  ['name', 'filter_device_name', 'Device Name'],
  ['ip', 'filter_device_ip', 'Device IP'],
  ['mac', 'filter_device_mac', 'Device MAC'],
];

const SORT_KEYS: readonly [SortKey, string, string][] = [
  ['date', 'sort_date', 'Date'],
  ['filename', 'sort_filename', 'File Name'],
  ['ip', 'filter_device_ip', 'Device IP'],
  ['mac', 'sort_mac', 'MAC Address'],
  ['filesize', 'sort_filesize', 'File Size'],
];

const labelOf = <K,>(rows: readonly [K, string, string][], id: K, t: Translate) => {
  const row = rows.find((r) => r[0] === id) ?? rows[0];
  return t(row[1], row[2]);
};

/** A button showing the current choice, with its menu of choices below while open. */
function DropDown<K extends string>({
  kind,
  title,
  icon,
  rows,
  current,
  open,
  toggle,
  pick,
}: {
  kind: string;
  title: string;
  icon?: JSX.Element;
  rows: readonly [K, string, string][];
  current: K;
  open: boolean;
  toggle: () => void;
  pick: (id: K) => void;
}) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" class={`history-${kind}-button`} title={title} onClick={toggle}>
        {icon}
        <span class={`history-${kind}-label`}>{labelOf(rows, current, t)}</span>
        <ChevronDown size={14} class={open ? 'history-chevron open' : 'history-chevron'} />
      </button>
      {open ? (
        <div class={`history-menu history-menu-${kind}`} role="menu">
          {rows.map(([id, key, text]) => (
            <button
              key={id}
              type="button"
              role="menuitem"
              class={id === current ? 'history-menu-item current' : 'history-menu-item'}
              data-value={id}
              onClick={() => pick(id)}
            >
              {t(key, text)}
            </button>
          ))}
        </div>
      ) : null}
    </>
  );
}

export interface HistoryToolbarProps {
  options: ListOptions;
  change: (patch: Partial<ListOptions>) => void;
  refreshing: boolean;
  clearing: boolean;
  onRefresh: () => void;
  onClear: () => void;
}

export function HistoryToolbar({ options, change, refreshing, clearing, onRefresh, onClear }: HistoryToolbarProps) {
  const { t } = useTranslation();
  const [scopeOpen, setScopeOpen] = useState(false);
  const [sortOpen, setSortOpen] = useState(false);
  const scopeBox = useRef<HTMLDivElement>(null);
  const sortBox = useRef<HTMLDivElement>(null);

  // A press anywhere else closes an open menu. Listened to on the way down, so
  // that no handler that keeps a press to itself hides it.
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (!scopeBox.current?.contains(target)) setScopeOpen(false);
      if (!sortBox.current?.contains(target)) setSortOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, []);

  const ascending = options.sortOrder === 'asc';
  return (
    <div class="history-head">
      <div class="history-title-row">
        <h2 class="screen-title history-title">{t('nav_history', 'Transfer History')}</h2>
        <div class="history-title-buttons">
          <button
            type="button"
            class="btn-danger history-icon-button history-clear"
            title={t('tooltip_clear_history', 'Clear all history records')}
            disabled={clearing}
            onClick={onClear}
          >
            {clearing ? <LoaderCircle size={20} class="spin" /> : <Trash2 size={20} />}
          </button>
          <button
            type="button"
            class="btn-primary history-icon-button history-refresh"
            title={t('tooltip_refresh_history', 'Refresh History')}
            disabled={refreshing}
            onClick={onRefresh}
          >
            {refreshing ? <LoaderCircle size={20} class="spin" /> : <RefreshCw size={20} />}
          </button>
        </div>
      </div>

      <div class="history-filters">
        <div class="history-unit history-search">
          <div class="history-scope" ref={scopeBox}>
            <DropDown
              kind="scope"
              title={t('tooltip_filter_scope', 'Search Scope')}
              icon={<Search size={16} />}
              rows={SCOPES}
              current={options.scope}
              open={scopeOpen}
              toggle={() => {
                setScopeOpen((open) => !open);
                setSortOpen(false);
              }}
              pick={(scope) => {
                change({ scope });
                setScopeOpen(false);
              }}
            />
          </div>
          <input
            type="text"
            class="history-search-input"
            placeholder={t('search_history_placeholder', 'Search history...')}
            value={options.query}
            onInput={(e) => change({ query: e.currentTarget.value })}
          />
          {options.query ? (
            <button
              type="button"
              class="history-clear-input history-clear-search"
              title={t('tooltip_clear_search', 'Clear search query')}
              onClick={() => change({ query: '' })}
            >
              <X size={16} />
            </button>
          ) : null}
        </div>

        <div class="history-secondary">
          <div class="history-unit history-dates">
            <input
              type="date"
              class="history-date history-date-from"
              title={t('filter_date_from', 'Start date')}
              value={options.dateFrom}
              data-empty={options.dateFrom ? 'false' : 'true'}
              onInput={(e) => change({ dateFrom: e.currentTarget.value })}
            />
            <ArrowRight size={16} class="history-date-arrow" />
            <input
              type="date"
              class="history-date history-date-to"
              title={t('filter_date_to', 'End date')}
              value={options.dateTo}
              data-empty={options.dateTo ? 'false' : 'true'}
              onInput={(e) => change({ dateTo: e.currentTarget.value })}
            />
            {options.dateFrom || options.dateTo ? (
              <button
                type="button"
                class="history-clear-input history-clear-dates"
                title={t('tooltip_clear_date', 'Clear date range')}
                onClick={() => change({ dateFrom: '', dateTo: '' })}
              >
                <X size={16} />
              </button>
            ) : null}
          </div>

          <div class="history-unit history-sort" ref={sortBox}>
            <button
              type="button"
              class="history-order-button"
              data-order={options.sortOrder}
              title={ascending ? t('sort_asc', 'Ascending') : t('sort_desc', 'Descending')}
              onClick={() => change({ sortOrder: ascending ? 'desc' : 'asc' })}
            >
              {ascending ? <ArrowUpNarrowWide size={18} /> : <ArrowDownWideNarrow size={18} />}
            </button>
            <DropDown
              kind="sort"
              title={t('tooltip_sort_by', 'Sort by attribute')}
              rows={SORT_KEYS}
              current={options.sortKey}
              open={sortOpen}
              toggle={() => {
                setSortOpen((open) => !open);
                setScopeOpen(false);
              }}
              pick={(sortKey) => {
                change({ sortKey });
                setSortOpen(false);
              }}
            />
          </div>
        </div>
      </div>
    </div>
  );
}
