"""`tessaly view` in a real browser (Debian's Chromium, driven by Selenium): filtering, a
reference followed into another page, a texture and a mesh drawn, a failing view, markup
names shown and not run. Saves screenshots of the main screens into docs/screenshots/.

One server and one browser for the whole module. Skipped where Chromium or its driver is
not installed, and when TESSALY_SKIP_BROWSER is set (the second interpreter runs of ./dev)."""

import io
import os
import shutil
from pathlib import Path

import pytest

if os.environ.get("TESSALY_SKIP_BROWSER"):
    pytest.skip("browser tests not asked for in this run", allow_module_level=True)
pytest.importorskip("starlette")
webdriver = pytest.importorskip("selenium.webdriver")
Image = pytest.importorskip("PIL.Image")
ImageChops = pytest.importorskip("PIL.ImageChops")

from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

from tessaly_cli.viewer.pages import ViewerSet  # noqa: E402
from tessaly_cli.viewer.serve import Server  # noqa: E402
from tessaly_testing.viewer_sets import SCRIPT_NAMES, write_age  # noqa: E402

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
    return WebDriverWait(browser, timeout).until(lambda d: condition(d))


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
    wait(browser, lambda d: "o=" in d.current_url)
    assert browser.find_element(By.CSS_SELECTOR, "aside.detail h1 .name").text == "Crate001"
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


def test_a_texture_is_drawn_at_its_size_and_zooms(browser, server):
    page, index = server.where["Stone.dds"]
    browser.get(f"{base(server)}/p/{page}/o/{index}")
    images = browser.find_elements(By.CSS_SELECTOR, "img.texture")
    wait(browser, lambda d: all(d.execute_script("return arguments[0].complete", i) for i in images))
    sizes = [
        browser.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", i) for i in images
    ]
    assert sizes == [[64 >> n or 1, 32 >> n or 1] for n in range(7)]
    assert images[0].size == {"width": 64, "height": 32}
    browser.find_element(By.CSS_SELECTOR, 'button[data-zoom="4"]').click()
    assert images[0].size == {"width": 256, "height": 128}
    shot(browser, "texture.png")


@pytest.mark.parametrize("name", ["Courtyard_Floor", "Boulder_Phys"])
def test_the_mesh_view_draws_the_shape(browser, server, name):
    page, index = server.where[name]
    browser.get(f"{base(server)}/p/{page}/o/{index}")
    canvas = browser.find_element(By.CSS_SELECTOR, "canvas.mesh")
    wait(browser, lambda d: canvas.get_attribute("data-drawn") == "1")
    with Image.open(io.BytesIO(canvas.screenshot_as_png)) as picture:
        colours = picture.convert("RGB").getcolors(maxcolors=1 << 20)
    background = max(colours)[1]
    drawn = sum(count for count, colour in colours if colour != background)
    assert drawn > 100, (background, len(colours))
    if name == "Courtyard_Floor":
        shot(browser, "mesh.png")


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
