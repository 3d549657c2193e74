"""Fixtures of the black-box tests.

    lab        a lab of its own for every test (2 nodes unless @pytest.mark.lab(nodes=..., avahi=...))
    start_app  factory: start_app(node=1, args=[...], env={...}, log="info", automation=True, ...)
               starts quillet-headless in the lab (harness.App) and, with automation, connects
               to it; start=False gives the App unstarted. All are stopped after the test.
    app        start_app() with the options of @pytest.mark.app(...), already connected
    stub_bin   a folder for stub programs; pass it as start_app(stub_bin=stub_bin)
    update_certs    a certificate authority and server certificates, made once per session
    update_service  a fake HTTPS update service in node 2 (https://10.77.0.2); start the
                    program with start_app(env=update_service.app_env())

Standard output and error of every program run are printed in the report of a
failed test.
"""

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from harness import App, FakeUpdateService, Lab, make_certificates  # noqa: E402
from harness import paths  # noqa: E402


def pytest_configure(config):
    if os.geteuid() != 0:
        raise pytest.UsageError("the integration tests build network namespaces: run them as root")
    if not paths.headless_binary().exists():
        raise pytest.UsageError(f"{paths.headless_binary()} is missing: build first (or set QUILLET_BUILD)")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)


def _failed(request) -> bool:
    return any(getattr(getattr(request.node, f"rep_{when}", None), "failed", False)
               for when in ("setup", "call"))


@pytest.fixture
def lab(request):
    marker = request.node.get_closest_marker("lab")
    options = dict(marker.kwargs) if marker else {}
    with Lab(**options) as the_lab:
        yield the_lab


@pytest.fixture
def start_app(lab, request):
    apps = []

    def start(start=True, **options):
        the_app = App(lab, **options)
        apps.append(the_app)
        if start:
            the_app.start()
        return the_app

    yield start
    for the_app in apps:
        the_app.stop()
    if _failed(request):
        for number, the_app in enumerate(apps, 1):
            sys.stdout.write(f"\n--- app {number} (node {the_app.node}, status {the_app.returncode})\n"
                             f"--- stdout:\n{the_app.stdout}\n--- stderr:\n{the_app.stderr}\n")


@pytest.fixture
def app(start_app, request):
    marker = request.node.get_closest_marker("app")
    options = dict(marker.kwargs) if marker else {}
    return start_app(**options)


@pytest.fixture
def stub_bin(tmp_path):
    """A folder for stub programs (harness.write_stub(stub_bin, name, script))."""
    folder = tmp_path / "stub-bin"
    folder.mkdir()
    return folder



@pytest.fixture(scope="session")
def update_certs(tmp_path_factory):
    """The update service's certificates and the authority the program trusts."""
    return make_certificates(tmp_path_factory.mktemp("update-certs"))


@pytest.fixture
def update_service(lab, update_certs):
    """A fake HTTPS update service in node 2, port 443 (harness.FakeUpdateService)."""
    with FakeUpdateService(lab, update_certs) as service:
        yield service
