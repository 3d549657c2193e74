// Pure display helpers shared by the screens.

export { formatDuration } from './duration';
export { fileNameOf } from './fileName';
export { formatFileSize } from './fileSize';
export { maskIp, maskMac } from './masks';
export { isSameDevice } from './sameDevice';
