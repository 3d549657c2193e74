"""Window events as the application core handles them."""


def test_focus_events_of_main_leave_a_lone_main_window_alone(app):
    for event in ("focus_lost", "focus_gained", "focus_gained"):
        assert app.window_event(event).is_ok
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.running


def test_closing_main_tells_nothing_to_a_lab_without_peers(app):
    # The close request shuts mDNS down (none here) and has no peer to tell:
    # the program simply ends with its last window.
    assert app.window_event("close_requested").is_ok
    assert app.wait(10) == 0
