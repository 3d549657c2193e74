// The words for a recorded transfer's or file's status.

type Translate = (key: string, text?: string) => string;

export function statusLabel(status: string | null | undefined, t: Translate): string {
  switch (status) {
    case 'Success':
      return t('status_success', 'Success').replace(/!/g, '');
    case 'Failed':
      return t('status_failed', 'Failed');
    case 'Cancelled':
      return t('status_cancelled', 'Cancelled');
    case 'Completed':
      return t('status_completed', 'Completed');
    default:
      return status ?? '';
  }
}
