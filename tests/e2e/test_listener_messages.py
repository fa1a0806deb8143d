"""Messages from real publishers, logged by the listener on its console and on /rosout."""
import subprocess

from support.listener import START_TIMEOUT, TIMEOUT, node_uri, publishers_of, wait_registered
from support.ros import ros_env, ros_tool_popen, wait_for


def started(run_listener, master, args=()):
    listener = run_listener(list(args))
    wait_registered(master, "/listener", "subscriber", "/chatter")
    return listener


def test_messages_are_logged_with_the_callbacks_position(run_listener, master, publishers):
    listener = started(run_listener, master)
    publishers("/chatter", "data: hello")
    listener.out.wait_count("[INFO @ src/main2.cpp:29]: Received: hello", 3)
    listener.interrupt()
    assert listener.finish() == 0


def test_empty_text(run_listener, master, publishers):
    listener = started(run_listener, master)
    publishers("/chatter", "data: ''")
    listener.out.wait_line("[INFO @ src/main2.cpp:29]: Received: ")
    listener.interrupt()
    assert listener.finish() == 0


def test_text_with_line_feeds_is_one_record(run_listener, master, publishers):
    listener = started(run_listener, master)
    publishers("/chatter", 'data: "one\\ntwo\\n"')

    def record(lines):
        for i, line in enumerate(lines[:-2]):
            if line == "[INFO @ src/main2.cpp:29]: Received: one":
                return lines[i + 1:i + 3] == ["two", ""] or lines[i + 1] == "two"
        return False

    listener.out.wait(record, what="a record spanning lines")
    listener.interrupt()
    assert listener.finish() == 0


def test_publisher_that_goes_and_one_that_comes(run_listener, master, publishers):
    listener = started(run_listener, master, ["_log_names:=true", "x"])
    first = publishers("/chatter", "data: first", name="first_pub")
    wait_for(lambda: "/first_pub" in publishers_of(master, "/chatter"), TIMEOUT, what="first publisher")
    first_uri = node_uri(master, "/first_pub")
    listener.out.wait_line("[INFO @ src/main2.cpp:29]: Received: first")
    listener.out.wait_line(f'[INFO @ src/main2.cpp:38]: Publisher uris: ["{first_uri}"]')

    first.stop()
    wait_for(lambda: "/first_pub" not in publishers_of(master, "/chatter"), TIMEOUT, what="first publisher gone")
    listener.out.wait(lambda lines: lines.index(f'[INFO @ src/main2.cpp:38]: Publisher uris: ["{first_uri}"]')
                      < len(lines) - 1 - lines[::-1].index("[INFO @ src/main2.cpp:38]: Publisher uris: []"),
                      what="an empty report after the first publisher left")

    publishers("/chatter", "data: second", name="second_pub")
    wait_for(lambda: "/second_pub" in publishers_of(master, "/chatter"), TIMEOUT, what="second publisher")
    second_uri = node_uri(master, "/second_pub")
    listener.out.wait_line("[INFO @ src/main2.cpp:29]: Received: second")
    listener.out.wait_line(f'[INFO @ src/main2.cpp:38]: Publisher uris: ["{second_uri}"]')
    listener.interrupt()
    assert listener.finish() == 0


def test_rosout_carries_the_records(run_listener, master, publishers, ros_home):
    listener = started(run_listener, master)
    echo = ros_tool_popen(["rostopic", "echo", "/rosout"], ros_env(master.uri, ros_home), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    try:
        publishers("/chatter", "data: hello")
        listener.out.wait_line("[INFO @ src/main2.cpp:29]: Received: hello")
        from support.listener import Stream
        echoed = Stream(echo.stdout)
        echoed.wait(lambda lines: 'msg: "Received: hello"' in lines, what="a record on /rosout")
        text = "\n".join(echoed.snapshot())
        record = next(r for r in text.split("---") if 'msg: "Received: hello"' in r).strip().splitlines()
        assert 'name: "/listener"' in record
        assert 'file: "src/main2.cpp"' in record
        assert "line: 29" in record
        assert "level: 2" in record
        assert "function: ''" in record
        assert record[record.index("topics: ") + 1] == "  - /rosout"
        assert any(line.startswith("  seq: ") for line in record)
        assert not any(line == "    secs: 0" for line in record), record
    finally:
        echo.terminate()
        echo.wait(20)
    listener.interrupt()
    assert listener.finish() == 0


def test_frame_that_does_not_decode_is_skipped(run_listener, master):
    from support.fake_tcpros import FakePublisher, good_header, string_frame
    listener = started(run_listener, master)
    # Invalid UTF-8, then a valid text: the first gives the decode diagnostic only.
    fake = FakePublisher(lambda conn, _: conn.sendall(
        good_header() + string_frame(b"bad \xff") + string_frame(b"after")), name="/frame_publisher")
    fake.register(master, "/chatter")
    try:
        listener.out.wait_line("[INFO @ src/main2.cpp:29]: Received: after")
        assert not any("Received: bad" in line for line in listener.out.snapshot())
        listener.err.wait(lambda lines: any(
            "ERROR graph::tcpros::subscriber] Failed to decode message: invalid utf-8 sequence of 1 bytes from index 4"
            in line for line in lines), what="the decode diagnostic")
    finally:
        fake.stop()
    listener.interrupt()
    assert listener.finish() == 0
