"""Every language of the picker in the real window: the sidebar in that
language's texts, no dictionary key shown raw, and a screenshot per language
of the settings screen, whose picker names every language in its own script,
for judging the glyphs. Also: every script the pages show has an installed
face in the style sheet's font list."""
import json
import re
import subprocess

import pytest

from conftest import ROOT

INDEX = "quillet://localhost/index.html"
LOCALES = ROOT / "ui" / "src" / "i18n" / "locales"
STYLE_SHEET = ROOT / "ui" / "src" / "styles" / "index.css"
ALL_KEYS = (ROOT / "tests" / "ui" / "fixtures" / "dictionary-keys.txt").read_text().split()
NAV_KEYS = ["nav_home", "nav_history", "nav_settings", "nav_profile", "nav_guide", "nav_about"]
# The language table's codes, in picker order.
LANGUAGES = ["en", "hi", "mr", "kn", "te", "ta", "ml", "gu", "bn", "pa", "or",
             "es", "fr", "de", "pt", "zh", "ja", "ko", "ar", "ru"]
# fontconfig's name for each language that is not written in Latin letters.
FONTCONFIG_LANG = {"hi": "hi", "mr": "mr", "kn": "kn", "te": "te", "ta": "ta", "ml": "ml", "gu": "gu",
                   "bn": "bn", "pa": "pa", "or": "or", "zh": "zh-cn", "ja": "ja", "ko": "ko",
                   "ar": "ar", "ru": "ru"}

ENTRY = re.compile(r'^  ([a-z0-9_]+): "((?:[^"\\]|\\.)*)",$')


def dictionary(code):
    """The texts of a dictionary module, or None when the language has none."""
    path = LOCALES / f"{code}.ts"
    if not path.exists():
        return None
    texts = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        match = ENTRY.match(line)
        if match:
            texts[match.group(1)] = json.loads(f'"{match.group(2)}"')
    expected = set(ALL_KEYS) if code == "en" else set(ALL_KEYS) - {"app_name", "about_contact_text"}
    assert set(texts) == expected, f"{path.name}: entries not read as expected"
    return texts


def font_list():
    """The family names of the style sheet's font list, the CJK choices included."""
    css = STYLE_SHEET.read_text()
    stack = re.search(r"--font-sans:([^;]*);", css).group(1)
    cjk = re.findall(r"--font-cjk:\s*'([^']+)'", css)
    names = [name.strip().strip("'\"") for name in stack.split(",")]
    return [n for n in names if not n.startswith("var(")] + cjk


# Texts the page shows (text nodes and the attributes that show text) that are
# a dictionary key, or look like one, rather than words.
RAW_KEYS_SCRIPT = """
const keys = new Set(arguments[0]);
const looksLikeKey = (t) => keys.has(t) || /^[a-z][a-z0-9]*(_[a-z0-9]+)+$/.test(t);
const found = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const t = n.textContent.trim();
  if (t && looksLikeKey(t)) found.push(t);
}
for (const el of document.body.querySelectorAll('[placeholder], [title], [alt], [aria-label]')) {
  for (const a of ['placeholder', 'title', 'alt', 'aria-label']) {
    const t = (el.getAttribute(a) || '').trim();
    if (t && looksLikeKey(t)) found.push(a + '=' + t);
  }
}
return found;
"""


@pytest.mark.parametrize("code", sorted(FONTCONFIG_LANG))
def test_a_face_of_the_font_list_covers_the_language(code):
    listed = subprocess.run(["fc-list", f":lang={FONTCONFIG_LANG[code]}", "family"],
                            capture_output=True, text=True, check=True).stdout
    installed = {name.strip() for line in listed.splitlines() for name in line.split(",")}
    assert installed & set(font_list()), f"no installed face of the font list covers {code}"


def test_every_noto_face_of_the_font_list_is_installed():
    listed = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True, check=True).stdout
    installed = {name.strip() for line in listed.splitlines() for name in line.split(",")}
    missing = [name for name in font_list() if name.startswith("Noto") and name not in installed]
    assert missing == []


def test_every_language_shows_its_texts_and_no_raw_key(start, artifacts):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    english = dictionary("en")
    for code in LANGUAGES:
        driver.execute("localStorage.setItem('quillet-language', arguments[0])", code)
        driver.navigate(INDEX)
        driver.wait_for("return document.readyState === 'complete'"
                        " && document.documentElement.dataset.language === arguments[0]", 60, code)
        # Past the splash, on the settings screen with its language picker.
        driver.wait_for("return !document.querySelector('.splash-screen')"
                        " && document.querySelector('.nav-item[data-tab=\"settings\"]')")
        driver.execute("document.querySelector('.nav-item[data-tab=\"settings\"]').click()")
        # The picker's open list shows every language's own name in its script.
        driver.wait_for("return document.querySelector('.language-picker-head')")
        driver.execute("document.querySelector('.language-picker-head').click()")
        driver.wait_for("return document.querySelectorAll('.language-option').length === 20")
        assert driver.execute("return document.documentElement.lang") == "en"

        texts = dictionary(code) or english
        nav = driver.execute("return [...document.querySelectorAll('.nav-item')].map(e => e.textContent)")
        assert nav == [texts.get(k, english[k]) for k in NAV_KEYS], code
        assert driver.execute(RAW_KEYS_SCRIPT, ALL_KEYS) == [], code

        driver.execute_async("const done = arguments[arguments.length - 1];"
                             "document.fonts.ready.then(() => requestAnimationFrame(() => done(true)));")
        shot = artifacts / f"language-{code}.png"
        driver.screenshot(shot)
        assert shot.stat().st_size > 1000
