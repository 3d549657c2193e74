/** A message shown line by line: each line break of the text starts a new line. */
export function MessageLines({ text, class: cls }: { text?: string | null; class?: string }) {
  const lines = (text ?? '').split(/\r\n|\r|\n/);
  return (
    <div class={cls} style={{ color: 'var(--text-secondary)', fontSize: '0.95rem', lineHeight: 1.6, overflowWrap: 'anywhere' }}>
      {lines.map((line, i) => (
        <div key={i} class="message-line" style={{ minHeight: '1.6em' }}>
          {line}
        </div>
      ))}
    </div>
  );
}
