"""Eight threads at once over the calls that run without the interpreter lock
(page loading and writing, age descriptions): every result equals the one a
single thread gets."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import tessaly
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import lamp, stone, water, wood

THREADS = 8
FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "age"


def page_bytes(n: int) -> bytes:
    return build_page(
        [
            Obj(f"Lamp{n}", SCENE_OBJECT, lamp().encode()),
            Obj(f"wood{n}*1#0.hsm", MIPMAP, wood(width=8, height=4, levels=2).encode()),
            Obj(f"Water{n}", LAYER, water().encode()),
            Obj(f"Stone{n}", MATERIAL, stone().encode()),
        ],
        "Kalamos",
        f"Page{n}",
    )


def summary(page: tessaly.PrpFile) -> tuple:
    objects = page.objects()
    return (
        repr(page),
        [repr(o) for o in objects],
        repr(objects[0].as_scene_object()),
        repr(objects[1].as_mipmap()),
        page.to_bytes(),
    )


def run_all(job, count: int) -> list:
    with ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(job, range(count)))


def test_pages_loaded_and_written_from_many_threads(tmp_path):
    datas = [page_bytes(n) for n in range(THREADS * 4)]
    paths = []
    for n, data in enumerate(datas):
        paths.append(tmp_path / f"in{n}.prp")
        paths[-1].write_bytes(data)
    expected = [summary(tessaly.PrpFile.from_bytes(d)) for d in datas]

    def job(n: int) -> tuple:
        loaded = tessaly.PrpFile.load(str(paths[n]))
        loaded.save(str(tmp_path / f"out{n}.prp"))
        return summary(loaded), summary(tessaly.PrpFile.from_bytes(datas[n]))

    for n, (from_file, from_bytes) in enumerate(run_all(job, len(datas))):
        assert from_file == expected[n] and from_bytes == expected[n]
        assert (tmp_path / f"out{n}.prp").read_bytes() == datas[n]


def test_one_page_shared_by_many_threads():
    page = tessaly.PrpFile.from_bytes(page_bytes(0))
    expected = summary(page)
    assert run_all(lambda _: summary(page), THREADS * 4) == [expected] * (THREADS * 4)


def test_age_descriptions_from_many_threads():
    files = sorted(FIXTURES.glob("*.age"))
    expected = [repr(tessaly.AgeFile.load(str(f))) for f in files]
    texts = [f.read_text(encoding="utf-8") for f in files]

    def job(n: int) -> tuple[str, str]:
        i = n % len(files)
        return repr(tessaly.AgeFile.load(str(files[i]))), repr(tessaly.AgeFile.parse(files[i].stem, texts[i]))

    for n, (loaded, parsed) in enumerate(run_all(job, THREADS * 4)):
        assert loaded == parsed == expected[n % len(files)]
