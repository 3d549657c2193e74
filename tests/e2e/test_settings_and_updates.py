"""The settings screen, the update offer and the updates page in the real
window, against a fake update service in the lab's second node. Screenshots of
each screen, in both themes, are saved under the artifacts folder to be looked
at."""
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "integration"))
from harness import Answer, FakeUpdateService, make_certificates  # noqa: E402

CHECK = "/api/update-check"
INSTALLER = "/files/quillet-setup-2.0.0.msi"
THEMES = ("dark", "light")


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    return make_certificates(tmp_path_factory.mktemp("update-certs"))


@pytest.fixture
def service(lab, certs):
    with FakeUpdateService(lab, certs, node=2) as the_service:
        yield the_service


def release(service, forced=False):
    # msi: should a download ever complete here, the installer program does not exist on this system.
    return {"version": "3.0.0" if forced else "2.0.0", "download_url": service.url_of(INSTALLER), "file_type": "msi",
            "is_force_update": forced, "size": "48.2 MB" if forced else "34.5 MB",
            "notes": "• Faster transfers on busy networks\n• Clearer progress\n• Fixed a rare crash when a peer left"}


def click(driver, selector):
    driver.wait_for("return !!document.querySelector(arguments[0])", 15, selector)
    driver.execute("document.querySelector(arguments[0]).click()", selector)


def text(driver, selector):
    return driver.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)


def snap(driver, path):
    """A screenshot once the last change has been painted (the driver shows the last frame drawn)."""
    driver.execute_async("const done = arguments[0];"
                         "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));")
    driver.screenshot(path)


def restart_page(driver, page, storage):
    """Sets local storage and loads PAGE afresh; for the main page, waits until the splash has gone."""
    driver.execute("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)", storage)
    driver.navigate("quillet://localhost/" + page)
    driver.wait_for("return document.readyState === 'complete'")
    if page == "index.html":
        driver.wait_for("return !!document.querySelector('.main-app') && !document.querySelector('.splash-screen')", 15)


@pytest.mark.parametrize("language", ["de", "ja", "ar"])
def test_settings_screen(start, service, artifacts, language):
    service.answer(CHECK, Answer.json({"info": release(service)}))
    driver = start(extra_env=service.app_env())
    driver.wait_for("return document.readyState === 'complete'")
    folder = driver.invoke("get_download_path")
    assert folder[0] == "ok" and folder[1].endswith("Quillet")

    for theme in THEMES:
        restart_page(driver, "index.html", {"quillet-language": language, "quillet-theme": theme})
        # The start-up check offers the release; put it off.
        click(driver, ".update-offer-later")
        click(driver, "[data-tab='settings']")
        driver.wait_for("return !!document.querySelector('.settings-view')")
        driver.wait_for("return document.querySelector('.settings-download-path').value !== '...'")
        assert driver.execute("return document.querySelector('.settings-download-path').value") == folder[1]
        assert driver.execute("return document.querySelector('.language-picker-current').dataset.code") == language
        assert driver.execute("return document.documentElement.getAttribute('data-theme')") == theme

        click(driver, ".settings-check-updates")
        driver.wait_for("return (document.querySelector('.settings-update-status') || {}).textContent.endsWith(': v2.0.0 (34.5 MB)')", 20)
        snap(driver, artifacts / f"settings-{language}-{theme}.png")
        driver.execute("document.querySelector('[data-section=storage]').scrollIntoView()")
        snap(driver, artifacts / f"settings-{language}-{theme}-middle.png")
        driver.execute("const v = document.querySelector('.settings-view'); v.scrollTop = v.scrollHeight")
        snap(driver, artifacts / f"settings-{language}-{theme}-updates.png")

        driver.execute("document.querySelector('.settings-view').scrollTop = 0")
        click(driver, ".language-picker-head")
        driver.wait_for("return document.querySelectorAll('.language-option').length === 20")
        snap(driver, artifacts / f"settings-{language}-{theme}-languages.png")


def test_update_offer(start, service, artifacts):
    service.answer(CHECK, Answer.json({"info": release(service, forced=True)}))
    driver = start(extra_env=service.app_env())
    driver.wait_for("return document.readyState === 'complete'")
    for theme in THEMES:
        restart_page(driver, "index.html", {"quillet-theme": theme})
        driver.wait_for("return !!document.getElementById('force-update-fullscreen-overlay')", 20)
        covered = driver.execute(
            "const o = document.getElementById('force-update-fullscreen-overlay');"
            "return [[10, 10], [innerWidth - 10, innerHeight - 10], [innerWidth / 2, innerHeight / 2]]"
            ".every(([x, y]) => o.contains(document.elementFromPoint(x, y)))")
        assert covered
        assert text(driver, "#force-update-fullscreen-overlay .update-offer-chip") == "New Version: v3.0.0"
        snap(driver, artifacts / f"update-offer-mandatory-{theme}.png")

    service.answer(CHECK, Answer.json({"info": release(service)}))
    for theme in THEMES:
        restart_page(driver, "index.html", {"quillet-theme": theme})
        driver.wait_for("return !!document.querySelector('.update-offer-dialog')", 20)
        assert text(driver, ".update-offer-dialog .update-offer-chip") == "v2.0.0"
        snap(driver, artifacts / f"update-offer-optional-{theme}.png")


def test_updates_page(start, service, artifacts):
    service.answer(CHECK, Answer.json({}))
    driver = start(extra_env=service.app_env())
    driver.wait_for("return document.readyState === 'complete'")

    for theme in THEMES:
        restart_page(driver, "update.html", {"quillet-theme": theme})
        driver.wait_for("return document.getElementById('title').textContent === \"You're Up to Date\"", 20)
        assert text(driver, "#subtitle") == "Quillet is running the latest version (1.1.0)"
        snap(driver, artifacts / f"updates-uptodate-{theme}.png")

    # A mandatory release held by the program; its installer breaks off half-way.
    forced = release(service, forced=True)
    assert driver.invoke("setPendingUpdate", {"update": forced}) == ["ok", None]
    service.answer(INSTALLER, Answer(body=b"\0" * 400_000, pieces=40, pause=0.15, send=200_000, end="reset"))
    for theme in THEMES:
        restart_page(driver, "update.html", {"quillet-theme": theme})
        driver.wait_for("return document.getElementById('title').textContent === 'Mandatory Update'", 20)
        assert text(driver, "#version-tag") == "v3.0.0"
        snap(driver, artifacts / f"updates-offer-{theme}.png")

        click(driver, "#btn-primary")
        driver.wait_for("return parseInt(document.getElementById('progress-pct').textContent) >= 10", 30)
        snap(driver, artifacts / f"updates-downloading-{theme}.png")
        driver.wait_for("return document.getElementById('title').textContent === 'Download Failed'", 60)
        assert text(driver, "#subtitle") == ("Download interrupted due to connection loss. "
                                             "Please verify your network connection and try again.")
        assert text(driver, "#btn-primary") == "Close Application"
        snap(driver, artifacts / f"updates-download-failed-{theme}.png")
    assert len(service.requests_to(INSTALLER)) == 2
