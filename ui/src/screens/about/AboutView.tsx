// The product, its version, what it does and who makes it.

import { useEffect, useState } from 'preact/hooks';
import logoUrl from '../../assets/Quillet-logo.png';
import { useTranslation } from '../../i18n';
import { packageInfo } from '../../packageInfo';
import { getAppVersion } from '../../update';
import './AboutView.css';

export function AboutView() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string>(packageInfo.version);

  useEffect(() => {
    let alive = true;
    // A failure answers the built-in version, which is already shown.
    void getAppVersion().then((v) => {
      if (alive && v !== '') setVersion(v);
    });
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div class="about-screen">
      <div class="about-column">
        <img class="about-logo" src={logoUrl} alt="Quillet Logo" width={140} height={140} />
        <h2 class="about-name gradient-text">{t('app_name', 'Quillet')}</h2>
        <div class="about-version">
          {t('about_version', 'Version')} {version}
        </div>
        <p class="about-desc">{t('about_desc_text')}</p>
        <div class="about-rows">
          <div class="about-row" data-row="author">
            <span class="about-row-label">{t('about_author', 'Author')}</span>
            <span class="about-row-value">{packageInfo.author}</span>
          </div>
          <div class="about-row" data-row="contact">
            <span class="about-row-label">{t('about_contact', 'Contact')}</span>
            <span class="about-row-value">{t('about_contact_text')}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
