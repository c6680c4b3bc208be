"""The HTML report of `tessaly diff` opened from the file system in a real browser (Debian's Chromium,
driven by Selenium): the texture pictures are drawn, and names that hold markup are shown, not run.
Skipped where Chromium or its driver is not installed, and when TESSALY_SKIP_BROWSER is set."""

import io
import os
import shutil

import pytest

if os.environ.get("TESSALY_SKIP_BROWSER"):
    pytest.skip("browser tests not asked for in this run", allow_module_level=True)
webdriver = pytest.importorskip("selenium.webdriver")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("jinja2")

from selenium.webdriver.common.by import By  # noqa: E402

from tessaly_cli.main import main  # noqa: E402
from tessaly_testing import diff_versions as dv  # noqa: E402
from tessaly_testing.pages import Obj, build_page  # noqa: E402

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
# A name that would set the title, or raise an alert, were it markup run rather than text shown.
MARKUP = "<script>document.title='ran'</script><img src=x onerror=\"document.title='ran'\">"

pytestmark = pytest.mark.skipif(not (CHROMIUM and DRIVER), reason="needs Debian's chromium and chromium-driver")


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1200,900",
                     "--no-first-run"):  # fmt: skip
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=webdriver.ChromeService(executable_path=DRIVER))
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()


def test_the_report_draws_the_textures_and_runs_nothing(browser, tmp_path):
    versions = dv.write_versions(tmp_path / "versions")
    # A markup name changed on a page of its own.
    for folder, size in ((versions.old, 8), (versions.new, 9)):
        page = build_page([Obj(MARKUP, 0x0056, b"\x56\x00" + bytes(size))], dv.AGE, "Markup", sequence_number=0x30099)
        (folder / f"{dv.AGE}_District_Markup.prp").write_bytes(page)
    report = tmp_path / "report.html"
    assert main(["diff", str(versions.old), str(versions.new), "--textures", "--html", str(report)]) == 1
    browser.get(report.as_uri())
    assert browser.title == f"tessaly diff: {versions.old} → {versions.new}"
    pictures = browser.find_elements(By.CSS_SELECTOR, ".pictures img")
    assert [p.get_attribute("alt") for p in pictures] == ["old", "new", "difference"]
    drawn = [browser.execute_script("return [arguments[0].complete, arguments[0].naturalWidth]", p) for p in pictures]
    assert drawn == [[True, 4]] * 3
    # The difference picture, drawn 48 screen pixels to a texel: red where the changed pixel lies, black elsewhere.
    with Image.open(io.BytesIO(pictures[2].screenshot_as_png)) as shot:
        rgb = shot.convert("RGB")
        scale = (rgb.width - 2) // 4
        x, y = dv.CHANGED_PIXEL % 4, dv.CHANGED_PIXEL // 4
        changed = rgb.getpixel((1 + x * scale + scale // 2, 1 + y * scale + scale // 2))
        same = rgb.getpixel((1 + scale // 2, 1 + scale // 2))
    assert (changed, same) == ((96 + dv.PIXEL_DELTA * 159 // 255, 0, 0), (0, 0, 0))
    names = [n.text for n in browser.find_elements(By.CSS_SELECTOR, "code.name")]
    assert MARKUP in names
    assert browser.find_elements(By.CSS_SELECTOR, "section.change img[src='x']") == []
    assert browser.title != "ran"
