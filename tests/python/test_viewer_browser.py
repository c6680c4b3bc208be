"""`tessaly view` in a real browser (Debian's Chromium, driven by Selenium): filtering, a
reference followed into another page, a texture and a mesh drawn, a failing view, markup
names shown and not run. Saves screenshots of the main screens into docs/screenshots/.

One server and one browser for the whole module. Skipped where Chromium or its driver is
not installed, and when TESSALY_SKIP_BROWSER is set (the second interpreter runs of ./dev)."""

import io
import os
import shutil
from contextlib import contextmanager
from pathlib import Path

import pytest

if os.environ.get("TESSALY_SKIP_BROWSER"):
    pytest.skip("browser tests not asked for in this run", allow_module_level=True)
pytest.importorskip("starlette")
webdriver = pytest.importorskip("selenium.webdriver")
Image = pytest.importorskip("PIL.Image")
ImageChops = pytest.importorskip("PIL.ImageChops")

from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

from tessaly_cli.viewer.pages import ViewerSet  # noqa: E402
from tessaly_cli.viewer.serve import Server  # noqa: E402
from tessaly_testing import physics as pb  # noqa: E402
from tessaly_testing.drawables import drawables_page  # noqa: E402
from tessaly_testing.objects import Ref  # noqa: E402
from tessaly_testing.pages import Obj, build_page  # noqa: E402
from tessaly_testing.sample_page import sample_page  # noqa: E402
from tessaly_testing.viewer_sets import SCRIPT_NAMES, big_page, write_age  # noqa: E402

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
SCREENSHOTS = Path(__file__).resolve().parents[2] / "docs" / "screenshots"

pytestmark = pytest.mark.skipif(not (CHROMIUM and DRIVER), reason="needs Debian's chromium and chromium-driver")


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    viewer_set = ViewerSet.load(write_age(tmp_path_factory.mktemp("age")))
    running = Server(viewer_set)
    running.start()
    running.where = {o.name: (p.number, i) for p in viewer_set.pages for i, o in enumerate(p.objects)}
    yield running
    running.stop()


@pytest.fixture(scope="module")
def browser(server):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,900",
                     "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run"):  # fmt: skip
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=webdriver.ChromeService(executable_path=DRIVER))
    driver.set_page_load_timeout(30)
    driver.get(server.url)  # the first visit: the token becomes a cookie
    yield driver
    driver.quit()


def base(server) -> str:
    return f"http://127.0.0.1:{server.port}"


def wait(browser, condition, timeout=10):
    """Until `condition` holds; an element the page has just replaced counts as not yet."""
    waiting = WebDriverWait(browser, timeout, ignored_exceptions=[StaleElementReferenceException])
    return waiting.until(lambda d: condition(d))


def no_alert(browser) -> bool:
    try:
        _ = browser.switch_to.alert
    except NoAlertPresentException:
        return True
    return False


def same_picture(a: bytes, b: bytes) -> bool:
    """Whether two PNG screenshots differ in at most one pixel in a thousand (the mesh view's
    edges vary by a few pixels from run to run)."""
    first, second = (Image.open(io.BytesIO(png)).convert("RGB") for png in (a, b))
    if first.size != second.size:
        return False
    red, green, blue = ImageChops.difference(first, second).split()
    largest = ImageChops.lighter(ImageChops.lighter(red, green), blue)  # per pixel, the largest change
    pixels = first.size[0] * first.size[1]
    changed = pixels - largest.histogram()[0]
    return changed * 1000 <= pixels


def shot(browser, name: str) -> None:
    """Saves a screenshot for the docs; a file that shows the same picture is left as it is, so
    that a test run leaves the checkout unchanged."""
    path = SCREENSHOTS / name
    png = browser.get_screenshot_as_png()
    if path.exists() and same_picture(path.read_bytes(), png):
        return
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


def test_the_first_visit_lands_on_the_set_without_the_token_in_the_address(browser, server):
    browser.get(base(server) + "/")
    assert browser.current_url == base(server) + "/"
    assert "Kalamos" in browser.find_element(By.TAG_NAME, "h1").text
    assert browser.find_element(By.CSS_SELECTOR, "td.failure").text == (
        'Failed to read "Kalamos_District_Cellar.prp" (no such file)'
    )
    shot(browser, "set.png")


def test_filtering_the_list_as_one_types_keeps_the_filter_in_the_address(browser, server):
    browser.get(base(server) + "/p/0")
    box = browser.find_element(By.ID, "filter")
    box.send_keys("crate00")
    wait(browser, lambda d: d.find_element(By.ID, "total").text == "10")
    names = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#rows tr td:nth-child(2)")]
    assert names == [f"Crate00{n}" for n in range(10)]
    assert browser.current_url == base(server) + "/p/0?q=crate00"
    # "/" focuses the filter; arrows move in the list; Enter opens the object beside it
    browser.find_element(By.TAG_NAME, "body").click()
    browser.switch_to.active_element.send_keys("/")
    assert browser.switch_to.active_element.get_attribute("id") == "filter"
    box.send_keys("\ue015")  # arrow down
    browser.switch_to.active_element.send_keys("\ue015", "\ue007")  # down, enter
    wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "aside.detail h1 .name"))
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == "Crate001")
    assert browser.current_url == base(server) + "/p/0?q=crate00&o=10"
    shot(browser, "page.png")


def test_a_reference_leads_into_the_other_page_of_the_age(browser, server):
    page, door = server.where["Door"]
    browser.get(f"{base(server)}/p/{page}/o/{door}")
    link = browser.find_element(By.LINK_TEXT, "plResponderModifier RespDoorOpen")
    link.click()
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "section.object h1 .name").text == "RespDoorOpen")
    assert browser.find_element(By.CSS_SELECTOR, "header .crumbs a").text == "Tower"
    used_by = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "ul.referrers li")]
    assert used_by == [
        "plSceneObject Door modifiers[1] in Courtyard",
        "plPythonFileMod cPythDoor receivers[0] in Courtyard",
    ]
    shot(browser, "object.png")


def natural_size(browser, image) -> list[int]:
    return browser.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", image)


def test_a_texture_is_drawn_at_its_size_zooms_and_shows_the_level_chosen(browser, server):
    page, index = server.where["Stone.dds"]
    browser.get(f"{base(server)}/p/{page}/o/{index}")
    images = browser.find_elements(By.CSS_SELECTOR, "img.texture, button.thumb img")
    wait(browser, lambda d: all(d.execute_script("return arguments[0].complete", i) for i in images))
    main, thumbs = images[0], images[1:]
    assert natural_size(browser, main) == [64, 32] and main.size == {"width": 64, "height": 32}
    assert [natural_size(browser, i) for i in thumbs] == [[64 >> n or 1, 32 >> n or 1] for n in range(7)]
    assert browser.find_element(By.CSS_SELECTOR, "dl.texture-info dd").text == "DXT5"
    browser.find_element(By.CSS_SELECTOR, 'button[data-zoom="4"]').click()
    assert main.size == {"width": 256, "height": 128}
    shot(browser, "texture.png")
    browser.find_element(By.CSS_SELECTOR, 'button.thumb[data-level="2"]').click()
    wait(browser, lambda d: natural_size(d, main) == [16, 8])
    assert main.size == {"width": 64, "height": 32}
    assert browser.find_element(By.CSS_SELECTOR, ".level-caption").text == "level 2: 16×8"


def drawn_pixels(canvas) -> int:
    with Image.open(io.BytesIO(canvas.screenshot_as_png)) as picture:
        colours = picture.convert("RGB").getcolors(maxcolors=1 << 20)
    background = max(colours)[1]
    return sum(count for count, colour in colours if colour != background)


def open_shape(browser, address: str):
    browser.get(address)
    canvas = browser.find_element(By.CSS_SELECTOR, "canvas.mesh")
    wait(browser, lambda d: canvas.get_attribute("data-drawn") == "1")
    return canvas


@pytest.mark.parametrize("name, edges", [("Courtyard_Floor", "1"), ("Boulder_Phys", "1")])
def test_the_mesh_view_draws_the_shape(browser, server, name, edges):
    page, index = server.where[name]
    canvas = open_shape(browser, f"{base(server)}/p/{page}/o/{index}")
    # a hull's surface covers a good part of the canvas, not a ring of points
    assert drawn_pixels(canvas) > 5000
    assert canvas.get_attribute("data-edges") == edges
    if name == "Courtyard_Floor":
        shot(browser, "mesh.png")


def test_a_dense_mesh_draws_shaded_and_its_edges_only_when_asked(browser, server, tmp_path):
    dense = pb.terrain(columns=300, rows=300, self_key=Ref("Dense_Floor", pb.PHYSICAL, 1))
    data = build_page([Obj("Dense_Floor", pb.PHYSICAL, dense.encode(), 1)], "Kalamos", "Dense")
    with serving(browser, server, tmp_path / "Dense.prp", data) as running:
        canvas = open_shape(browser, f"http://127.0.0.1:{running.port}/p/0/o/0")
        assert browser.find_element(By.CSS_SELECTOR, "dl.shape-info dd:nth-of-type(2)").text == "178802"
        assert canvas.get_attribute("data-edges") == "0"
        shaded = canvas.screenshot_as_png
        assert drawn_pixels(canvas) > 5000
        browser.find_element(By.CSS_SELECTOR, "button.mesh-edges").click()
        wait(browser, lambda d: canvas.get_attribute("data-edges") == "1")
        assert not same_picture(shaded, canvas.screenshot_as_png)


def test_the_bytes_of_a_found_key_lead_to_its_target(browser, server, tmp_path):
    (tmp_path / "Kalamos_District_Courtyard.prp").write_bytes(sample_page())
    drawables = tmp_path / "Kalamos_District_Drawables.prp"
    with serving(browser, server, drawables, drawables_page(), whole_folder=True) as running:
        browser.get(f"http://127.0.0.1:{running.port}/p/1/o/0")  # the drawables come second, by name
        assert browser.find_element(By.CSS_SELECTOR, "section.object h1 .name").text == "Stone_Spans"
        links = browser.find_elements(By.CSS_SELECTOR, "pre.hex a.key-bytes")
        assert [link.get_attribute("title") for link in links] == ["hsGMaterial Stone"] * 2 + ["hsGMaterial Brass"] * 3
        links[0].click()
        wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "section.object h1 .name").text == "Stone")
        used_by = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "ul.referrers li")]
        assert used_by == ["plDrawableSpans Stone_Spans data[0x39] found in Drawables"]


def test_a_failing_view_shows_its_message_and_its_byte(browser, server):
    page, index = server.where["Broken_Material"]
    browser.get(f"{base(server)}/p/{page}/o/{index}")
    assert browser.find_element(By.CSS_SELECTOR, ".decode-error .message").text == "failed to fill whole buffer"
    mark = browser.find_element(By.ID, "failing-byte")
    assert mark.text == "06" and mark.is_displayed()


def test_markup_names_are_shown_as_text_and_run_nothing(browser, server):
    browser.get(base(server) + "/p/0")
    title = browser.title
    names = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#rows tr td:nth-child(2)")]
    for name in SCRIPT_NAMES:
        assert name in names
    assert browser.title == title == "Courtyard · tessaly view"
    assert browser.find_elements(By.CSS_SELECTOR, 'img[src="x"]') == []
    assert no_alert(browser)
    page, index = server.where[SCRIPT_NAMES[1]]
    browser.get(f"{base(server)}/p/{page}/o/{index}")
    assert browser.find_element(By.CSS_SELECTOR, "section.object h1 .name").text == SCRIPT_NAMES[1]
    assert browser.find_elements(By.CSS_SELECTOR, 'img[src="x"]') == [] and no_alert(browser)


def rows_shown(browser) -> list[str]:
    return [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#rows tr td:nth-child(2) a")]


def test_the_typed_filter_stays_when_a_class_or_a_sort_is_chosen(browser, server):
    browser.get(base(server) + "/p/0")
    browser.find_element(By.ID, "filter").send_keys("crate00")
    wait(browser, lambda d: d.find_element(By.ID, "total").text == "10")
    browser.find_element(By.CSS_SELECTOR, "table.objects th:nth-child(3) a").click()  # sort by id
    wait(browser, lambda d: "sort=id" in d.current_url)
    assert browser.current_url == base(server) + "/p/0?q=crate00&sort=id"
    assert browser.find_element(By.ID, "filter").get_attribute("value") == "crate00"
    browser.find_element(By.CSS_SELECTOR, "aside.facet li:nth-child(2) a").click()  # plCoordinateInterface
    wait(browser, lambda d: "class=" in d.current_url)
    assert browser.current_url == base(server) + "/p/0?q=crate00&class=plCoordinateInterface&sort=id"
    assert browser.find_element(By.ID, "total").text == "10"
    assert rows_shown(browser) == [f"Crate00{n}" for n in range(10)]


@contextmanager
def serving(browser, server, path, data: bytes, *, whole_folder: bool = False):
    """A server of one more page (or of the folder it is written into), the browser's cookie its own while it runs."""
    path.write_bytes(data)
    viewer_set = ViewerSet.load(path.parent if whole_folder else path)
    running = Server(viewer_set)
    running.start()
    running.names = [o.name for o in viewer_set.pages[0].objects]
    browser.get(running.url)
    try:
        yield running
    finally:
        running.stop()
        browser.get(server.url)


@pytest.fixture
def big(browser, server, tmp_path):
    """A server of one 250-object page."""
    with serving(browser, server, tmp_path / "Big.prp", big_page(250)) as running:
        yield running


def in_view(browser, row) -> bool:
    """Whether the row shows whole inside the list's column and the window."""
    return browser.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "const l = document.querySelector('section.list').getBoundingClientRect();"
        "return r.top >= l.top && r.bottom <= l.bottom && r.bottom <= window.innerHeight;",
        row,
    )


def test_a_deep_link_shows_its_row_in_view_and_selecting_keeps_the_list_still(browser, big):
    here = f"http://127.0.0.1:{big.port}/p/0"
    browser.get(here + "?o=180")
    row = browser.find_element(By.CSS_SELECTOR, "#rows tr.selected")
    assert row.get_attribute("data-index") == "180" and in_view(browser, row)
    assert browser.find_element(By.ID, "window").text == "101–200"
    assert browser.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == big.names[180]
    scrolled = browser.execute_script("return document.querySelector('section.list').scrollTop")
    assert scrolled > 0
    browser.find_elements(By.CSS_SELECTOR, "#rows tr")[85].find_element(By.TAG_NAME, "a").click()
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == big.names[185])
    assert browser.current_url == here + "?o=185&offset=100"
    assert browser.execute_script("return [document.querySelector('section.list').scrollTop, window.scrollY]") == [
        scrolled,
        0,
    ]
    browser.find_element(By.ID, "prev").click()
    wait(browser, lambda d: d.find_element(By.ID, "window").text == "1–100")
    assert browser.current_url == here + "?o=185&offset=0"
    browser.back()
    wait(browser, lambda d: d.find_element(By.ID, "window").text == "101–200")
    assert browser.current_url == here + "?o=185&offset=100"
    browser.back()
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == big.names[180])
    assert browser.current_url == here + "?o=180"
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "#rows tr.selected").get_attribute("data-index") == "180")
    assert in_view(browser, browser.find_element(By.CSS_SELECTOR, "#rows tr.selected"))


def test_the_keys_walk_every_row_of_every_window(browser, big):
    here = f"http://127.0.0.1:{big.port}/p/0"
    browser.get(here + "?o=99")
    body = browser.find_element(By.TAG_NAME, "body")
    body.send_keys("\ue015")  # down, past the window's last row
    wait(browser, lambda d: d.find_element(By.ID, "window").text == "101–200")
    cursor = browser.find_element(By.CSS_SELECTOR, "#rows tr.cursor")
    assert cursor.get_attribute("data-index") == "100" and in_view(browser, cursor)
    assert browser.current_url == here + "?o=99&offset=100"
    body.send_keys("\ue015", "\ue007")  # down, Enter: the object opens beside the list
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == big.names[101])
    assert browser.current_url == here + "?o=101&offset=100"
    body.send_keys("\ue015")  # the cursor goes on from where Enter left it
    assert browser.find_element(By.CSS_SELECTOR, "#rows tr.cursor").get_attribute("data-index") == "102"
    body.send_keys("\ue013", "\ue013", "\ue013")  # up three: back into the first window's last row
    wait(browser, lambda d: d.find_element(By.ID, "window").text == "1–100")
    assert browser.find_element(By.CSS_SELECTOR, "#rows tr.cursor").get_attribute("data-index") == "99"
    browser.get(here + "?offset=200")
    body = browser.find_element(By.TAG_NAME, "body")
    body.send_keys(*["\ue015"] * 55)  # the last window's 50 rows: the cursor stops at the last
    assert browser.find_element(By.CSS_SELECTOR, "#rows tr.cursor").get_attribute("data-index") == "249"


def test_search_from_the_top_box_finds_view_texts_and_filters_by_class(browser, server):
    browser.get(base(server) + "/")
    box = browser.find_element(By.CSS_SELECTOR, "header form.search input")
    box.send_keys("door\ue007")  # Enter
    wait(browser, lambda d: "/search" in d.current_url)
    assert browser.find_element(By.ID, "search-total").text == "4"
    where = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "table.found td.field")]
    assert where == ["name", "name", "name", "modifier_names[0]"]
    shot(browser, "search.png")
    browser.find_element(By.PARTIAL_LINK_TEXT, "plSceneObject").click()
    wait(browser, lambda d: "class=plSceneObject" in d.current_url)
    assert browser.find_element(By.ID, "search-total").text == "2"
    browser.find_element(By.LINK_TEXT, "Door").click()  # opens beside its page's list
    wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "aside.detail h1 .name"))
    assert browser.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == "Door"
    assert browser.find_element(By.CSS_SELECTOR, "#rows tr.selected td.name a").text == "Door"


LONG_NAME = "Kalamos_" + "VeryLongGeneratedObjectName" * 8


def test_long_names_wrap_inside_their_column(browser, server, tmp_path):
    data = build_page([Obj(LONG_NAME, 0x0015, b"\x15\x00" + bytes(20), 1), Obj("Short", 0x0015, b"\x15\x00", 2)])
    with serving(browser, server, tmp_path / "Long.prp", data) as running:
        browser.get(f"http://127.0.0.1:{running.port}/p/0?o=0")
        overflowing = browser.execute_script(
            "return Array.from(document.querySelectorAll('td.name, aside.detail h1, aside.detail dd'))"
            ".filter(function (e) { return e.scrollWidth > e.clientWidth + 1; }).length"
        )
        assert overflowing == 0
        long, short = browser.find_elements(By.CSS_SELECTOR, "#rows tr")
        name, id_cell = (long.find_element(By.CSS_SELECTOR, f"td:nth-child({n})") for n in (2, 3))
        assert name.location["x"] + name.size["width"] <= id_cell.location["x"]
        assert long.size["height"] >= 3 * short.size["height"]  # the name takes lines of its own
        # class names, ids and sizes stay on one line each
        lines = browser.execute_script(
            "return Array.from(document.querySelectorAll('#rows td:not(.name)')).map(function (td) {"
            " const r = document.createRange(); r.selectNodeContents(td); return r.getClientRects().length; })"
        )
        assert lines == [1] * 6
