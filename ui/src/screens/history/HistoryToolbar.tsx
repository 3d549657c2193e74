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

function Menu<K extends string>({
  rows,
  current,
  pick,
  kind,
}: {
  rows: readonly [K, string, string][];
  current: K;
  pick: (id: K) => void;
  kind: string;
}) {
  const { t } = useTranslation();
  return (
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
            <button
              type="button"
              class="history-scope-button"
              title={t('tooltip_filter_scope', 'Search Scope')}
              onClick={() => {
                setScopeOpen((open) => !open);
                setSortOpen(false);
              }}
            >
              <Search size={16} />
              <span class="history-scope-label">{labelOf(SCOPES, options.scope, t)}</span>
              <ChevronDown size={14} class={scopeOpen ? 'history-chevron open' : 'history-chevron'} />
            </button>
            {scopeOpen ? (
              <Menu
                kind="scope"
                rows={SCOPES}
                current={options.scope}
                pick={(scope) => {
                  change({ scope });
                  setScopeOpen(false);
                }}
              />
            ) : null}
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
            <button
              type="button"
              class="history-sort-button"
              title={t('tooltip_sort_by', 'Sort by attribute')}
              onClick={() => {
                setSortOpen((open) => !open);
                setScopeOpen(false);
              }}
            >
              <span class="history-sort-label">{labelOf(SORT_KEYS, options.sortKey, t)}</span>
              <ChevronDown size={14} class={sortOpen ? 'history-chevron open' : 'history-chevron'} />
            </button>
            {sortOpen ? (
              <Menu
                kind="sort"
                rows={SORT_KEYS}
                current={options.sortKey}
                pick={(sortKey) => {
                  change({ sortKey });
                  setSortOpen(false);
                }}
              />
            ) : null}
          </div>
        </div>
      </div>
    </div>
  );
}
