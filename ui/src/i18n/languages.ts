// The languages of the picker, in picker order. `flagCode` names the flag image
// under /flags/ (lower-cased); the ten languages of India share one flag.

export interface Language {
  code: string;
  flagCode: string;
  name: string;
  native: string;
}

export const LANGUAGES: readonly Language[] = [
  { code: 'en', flagCode: 'GB', name: 'English', native: 'English' },
  { code: 'hi', flagCode: 'IN', name: 'Hindi', native: 'हिन्दी' },
  { code: 'mr', flagCode: 'IN', name: 'Marathi', native: 'मराठी' },
  { code: 'kn', flagCode: 'IN', name: 'Kannada', native: 'ಕನ್ನಡ' },
  { code: 'te', flagCode: 'IN', name: 'Telugu', native: 'తెలుగు' },
  { code: 'ta', flagCode: 'IN', name: 'Tamil', native: 'தமிழ்' },
  { code: 'ml', flagCode: 'IN', name: 'Malayalam', native: 'മലയാളം' },
  { code: 'gu', flagCode: 'IN', name: 'Gujarati', native: 'ગુજરાતી' },
  { code: 'bn', flagCode: 'IN', name: 'Bengali', native: 'বাংলা' },
  { code: 'pa', flagCode: 'IN', name: 'Punjabi', native: 'ਪੰਜਾਬੀ' },
  { code: 'or', flagCode: 'IN', name: 'Odia', native: 'ଓଡ଼ିଆ' },
  { code: 'es', flagCode: 'ES', name: 'Spanish', native: 'Español' },
  { code: 'fr', flagCode: 'FR', name: 'French', native: 'Français' },
  { code: 'de', flagCode: 'DE', name: 'German', native: 'Deutsch' },
  { code: 'pt', flagCode: 'BR', name: 'Portuguese', native: 'Português' },
  { code: 'zh', flagCode: 'CN', name: 'Chinese', native: '中文' },
  { code: 'ja', flagCode: 'JP', name: 'Japanese', native: '日本語' },
  { code: 'ko', flagCode: 'KR', name: 'Korean', native: '한국어' },
  { code: 'ar', flagCode: 'SA', name: 'Arabic', native: 'العربية' },
  { code: 'ru', flagCode: 'RU', name: 'Russian', native: 'Русский' },
];
