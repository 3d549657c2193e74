import { NotificationProvider } from '../notifications';
import { MainApp } from './MainApp';

/** The root of the main window: the notifications around the application. */
export function AppRoot() {
  return (
    <NotificationProvider>
      <MainApp />
    </NotificationProvider>
  );
}
