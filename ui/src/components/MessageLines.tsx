import './message-lines.css';

/** A message shown line by line: each line break of the text starts a new line. */
export function MessageLines({ text, class: cls }: { text?: string | null; class?: string }) {
  const lines = (text ?? '').split(/\r\n|\r|\n/);
  return (
    <div class={cls ? `message-lines ${cls}` : 'message-lines'}>
      {lines.map((line, i) => (
        <div key={i} class="message-line">
          {line}
        </div>
      ))}
    </div>
  );
}
