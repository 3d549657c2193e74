// The timer of one prompt put to the user: it answers for the user when the
// prompt is left alone, and the prompt's own buttons stop it.

export interface AnswerTimer {
  start(ms: number, onExpire: () => void): void;
  stop(): void;
}

export function answerTimer(): AnswerTimer {
  let id: ReturnType<typeof setTimeout> | null = null;
  return {
    start(ms, onExpire) {
      id = setTimeout(() => {
        id = null;
        onExpire();
      }, ms);
    },
    stop() {
      if (id !== null) clearTimeout(id);
      id = null;
    },
  };
}
