"""The page in a real headless Chromium, against a real server."""

import os
import re
import shutil
from pathlib import Path

import pytest
from web_support import api_json, console_errors

pytest.importorskip("selenium")
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 90
# Set to a path (the README's docs/serve.png) to keep the screenshot of the page's first screen.
SCREENSHOT_ENV = "ZARVELL_SCREENSHOT"


def open_page(driver, server):
    driver.get("about:blank")  # an earlier page ends here, with its requests
    driver.get_log("browser")  # what an earlier page left in the log (a request cut off by its server's end)
    driver.get(server.url)
    WebDriverWait(driver, WAIT).until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))


def fill(driver, **fields):
    for element_id, value in fields.items():
        element = driver.find_element(By.ID, element_id)
        if element.tag_name == "select":
            Select(element).select_by_value(value)
        elif value:
            element.clear()
            element.send_keys(value)
        else:  # as a person empties a field, with the events a page hears
            element.send_keys(Keys.CONTROL, "a")
            element.send_keys(Keys.DELETE)


def finished_card(driver, kind, states=("done",)):
    """The newest job card of a panel, once its job has ended."""
    def ended(d):
        cards = d.find_elements(By.CSS_SELECTOR, f"#panel-{kind} article.job")
        return cards and cards[0].get_attribute("data-state") not in (None, "running") and cards[0]
    card = WebDriverWait(driver, WAIT).until(ended)
    assert card.get_attribute("data-state") in states, card.text
    if kind != "live":  # a live run's badge says its report's label instead
        badge = card.find_element(By.CLASS_NAME, "job-state").text
        assert badge.lower() == card.get_attribute("data-state"), card.text
    return card


def answer_shown(driver, computed_before=0):
    """The answer panel once it holds the module's choice too, after `computed_before` answers."""
    def ready(d):
        panel = d.find_element(By.ID, "panel-answer")
        return (panel.get_attribute("data-state") == "done"
                and int(panel.get_attribute("data-computed") or 0) > computed_before and panel)
    return WebDriverWait(driver, WAIT).until(ready)


def answer_rows(driver):
    return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            for row in driver.find_elements(By.CSS_SELECTOR, "#answer-table tbody tr")]


DEMO_FORM = dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", initial_balance="100",
                 goal="20", max_loss="50")


def test_the_page_opens_with_the_answer_and_recomputes_it_when_the_amounts_change(driver, server, client, tmp_path):
    open_page(driver, server)
    panel = answer_shown(driver)
    shot = tmp_path / "serve.png"
    driver.save_screenshot(str(shot))  # the first screen, as the README shows it
    assert shot.read_bytes().startswith(b"\x89PNG")
    if os.environ.get(SCREENSHOT_ENV):
        shutil.copy(shot, Path(os.environ[SCREENSHOT_ENV]))
    expected = client.post(server.url + "api/answer?module=1", headers=server.headers(), json=dict(
        DEMO_FORM, evening="10", bankroll="500", target="600")).json()
    assert driver.find_element(By.ID, "verdict").text == expected["verdict"]
    assert expected["verdict"].startswith("Every base unit loses money on average at this table: base unit ")
    # The other ways to play the same run in the verdict, the table and the chart, after the base units.
    assert "betting on red" in expected["verdict"]
    ways = expected["ways"]
    rows_of = [(expected[w["part"]] if w["index"] is None else expected[w["part"]][w["index"]]) for w in ways]
    units = [str(c["base_unit"]) for c in expected["candidates"]]
    assert [w["short"] for w in ways][:len(units)] == units
    assert [w["way"] for w in ways][len(units):] == (
        [f"flat {a['stake']:g} on red" for a in expected["alternatives"][:-1]] + ["bold red", "the best any play can do"])
    # The chart: money change and chance of the goal for each way to play, in the table's order.
    chart = driver.find_element(By.ID, "answer-chart")
    traces = driver.execute_script("return arguments[0].data.map((t) => [t.name, t.x, t.y])", chart)
    assert [t[0] for t in traces] == ["money change at the table", "chance of reaching the goal"]
    assert traces[0][1] == [w["short"] for w in ways]
    assert traces[0][2] == pytest.approx([r["expected_money_change"] for r in rows_of])
    assert traces[1][2] == pytest.approx([r["chance_goal"] for r in rows_of])
    rows = answer_rows(driver)
    assert [row[0].split("the ")[0] for row in rows] == [w["way"] for w in ways[:len(units)]] + [
        w["way"].split("the ")[0] for w in ways[len(units):]]
    assert rows[0][0] == f"base unit {units[0]}the answer"
    # The time at the table in the command line's whole seconds.
    spoken = [divmod(int(r["expected_time"]), 60) for r in rows_of]
    assert [row[5] for row in rows] == [f"{m // 60} h {m % 60} min" if m >= 60 else f"{m} min {s} s" if m
                                        else f"{s} s" for m, s in spoken]
    chosen = [row[0] for row in rows if "the module's choice" in row[0]]
    assert chosen == [f"base unit {expected['module_choice']:g}the module's choice"]
    # The evening of 10 runs and the bankroll of 500 played to 600, for every way to play.
    evening = [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
               for r in driver.find_elements(By.CSS_SELECTOR, "#evening-table tbody tr")]
    assert len(evening) == len(ways)
    for shown, row in zip(evening, rows_of):
        e, b = row["evening"], row["bankroll"]
        assert shown[1:4] == [f"{e['chance_up']:.2f} %", f"{e['chance_even']:.2f} %", f"{e['chance_down']:.2f} %"]
        assert shown[4].startswith(f"{'+' if e['expected_money_change'] >= 0 else '−'}"
                                   f"{abs(e['expected_money_change']):.2f}")
        assert shown[6:] == [f"{b['chance_target']:.2f} %", f"{b['expected_runs']:.1f}"]
    said = driver.find_element(By.ID, "evening-for").text
    assert said.startswith("An evening of 10 runs, each from a balance of 100") and "bankroll of 500.00" in said
    # Every column is named by what it means, explained on hover and under the disclosure.
    headers = driver.find_elements(By.CSS_SELECTOR, "#answer-table thead th.term")
    assert [h.text for h in headers][:3] == ["money change at the table", "chance of reaching the goal",
                                              "chance of ending down"]
    assert all(h.get_attribute("data-meaning") for h in headers)
    driver.find_element(By.CSS_SELECTOR, "#answer-meaning summary").click()
    assert "stake left on the table settled" in driver.find_element(By.ID, "answer-meaning").text

    # A change of the amounts: the answer follows without a click.
    computed = int(panel.get_attribute("data-computed"))
    fill(driver, goal="40")
    answer_shown(driver, computed)
    assert "chance of reaching +40" in driver.find_element(By.ID, "verdict").text
    assert answer_rows(driver) != rows
    # Goals and max losses to compare too: a heat map of the base unit that loses least at each.
    assert driver.find_element(By.ID, "answer-heatmap").get_attribute("hidden")
    fill(driver, goals="10, 40, 20", **{"max-losses": "25,50"})
    heat = driver.find_element(By.ID, "answer-heatmap")
    WebDriverWait(driver, WAIT).until(lambda d: heat.get_attribute("data-max-losses") == "25,50")
    grid = client.post(server.url + "api/answer", headers=server.headers(), json=dict(
        casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", initial_balance="100",
        goal="40", max_loss="50", goals="10, 20, 40", max_losses="25, 50")).json()["grid"]
    assert not heat.get_attribute("hidden")
    shown = driver.execute_script("const t = arguments[0].data[0]; return [t.x, t.y, t.z]", heat)
    best = {(c["goal"], c["max_loss"]): c["best"]["expected_money_change"] for c in grid}
    assert shown[:2] == [["+10", "+20", "+40"], ["25", "50"]]
    assert shown[2] == [[pytest.approx(best[g, m]) for g in (10, 20, 40)] for m in (25, 50)]
    fill(driver, goals="", **{"max-losses": ""})
    WebDriverWait(driver, WAIT).until(lambda d: heat.get_attribute("hidden"))
    # A goal that cannot be played: the form's words beside the field, and no stale answer.
    fill(driver, goal="-1")
    beside = driver.find_element(By.ID, "problem-goal")
    WebDriverWait(driver, WAIT).until(lambda d: beside.text)
    assert beside.text == "Goal must be greater than 0, not -1"
    assert driver.find_element(By.ID, "answer-table").get_attribute("hidden")
    assert console_errors(driver) == []


@pytest.mark.parametrize("installer", [True, False])
def test_the_menu_offers_zarvell_right_after_halvarine_once_the_installer_ran(driver, serve, installer):
    server = serve() if installer else serve("--skip-installer")
    open_page(driver, server)
    menu = [o.get_attribute("value") for o in driver.find_elements(By.CSS_SELECTOR, "#strategy option")]
    if installer:
        assert menu == ["Flat", "Halvarine", "Zarvell", "Ascender"]
        assert Select(driver.find_element(By.ID, "strategy")).first_selected_option.text == "Zarvell"
    else:
        assert menu == ["Flat", "Halvarine", "Ascender"]
        assert "has not added Zarvell" in driver.find_element(By.ID, "status").text
    buttons = driver.find_elements(By.CSS_SELECTOR, ".actions button")
    assert {b.is_enabled() for b in buttons} == {installer}


def test_an_estimate_shows_its_percentage_and_interval(driver, server):
    open_page(driver, server)
    fill(driver, **{"base-unit": "1", "initial-balance": "100", "goal": "20", "max-loss": "50"})
    driver.find_element(By.ID, "run-estimate").click()
    card = finished_card(driver, "estimate")
    percent = float(re.fullmatch(r"(\d+\.\d\d) %", card.find_element(By.CLASS_NAME, "percent").text).group(1))
    low, high = map(float, re.fullmatch(r"(\d+\.\d\d) % to (\d+\.\d\d) %",
                                        card.find_element(By.CLASS_NAME, "interval").text).groups())
    assert low < percent < high
    assert "what the host shows, exactly" in card.text
    assert console_errors(driver) == [], console_errors(driver)


@pytest.mark.parametrize("button, text", [
    ("run-search", r"the module's choice: base unit (0\.50|1\.00|2\.50|5\.00), what the host shows, estimated "
                   r"\d+\.\d\d %"),
    ("run-exact", r"At base unit 1: chance of reaching the goal \d+\.\d\d %; what the host shows \d+\.\d\d %"),
])
def test_the_search_and_the_exact_analysis_show_their_results(driver, server, button, text):
    open_page(driver, server)
    driver.find_element(By.ID, button).click()
    card = finished_card(driver, driver.find_element(By.ID, button).get_attribute("data-job"))
    assert re.search(text, card.find_element(By.CLASS_NAME, "headline").text)
    assert console_errors(driver) == [], console_errors(driver)


def test_the_live_chances_show_the_expected_profit_and_the_distribution(driver, server):
    open_page(driver, server)
    fill(driver, **{"base-unit": "1", "initial-balance": "100", "goal": "20", "max-loss": "50"})
    driver.find_element(By.ID, "run-outcomes").click()
    card = finished_card(driver, "outcomes")
    live = api_json(server.url + "api/jobs/" + card.get_attribute("data-job-id"))["result"]["live"]
    assert card.find_element(By.CLASS_NAME, "headline").text == (
        f"Per run on average: money change at the table \u2212{-live['expected_money_change']:.2f}; "
        f"chance of reaching the goal {live['chance_goal']:.2f} %")
    assert re.search(r"what the host shows\s+59\.76 %", card.text)
    # Each number's name says on hover what it means.
    for name in card.find_elements(By.CSS_SELECTOR, ".term"):
        assert name.get_attribute("data-meaning"), name.text
    chart = card.find_element(By.CSS_SELECTOR, ".outcomes-plot")
    traces = driver.execute_script("return arguments[0].data.map((t) => [t.type, t.name, t.x.length])", chart)
    assert [t[:2] for t in traces] == [["bar", "live at the table"], ["bar", "simulator"]]
    assert traces[0][2] == int(chart.get_attribute("data-bars")) > traces[1][2]
    marks = driver.execute_script("return arguments[0].layout.shapes.map((s) => s.x0)", chart)
    assert marks == pytest.approx([100 - 12.9033, 100 - 3.1273], abs=1e-4)
    assert console_errors(driver) == [], console_errors(driver)


def test_a_live_run_goes_on_when_the_tab_closes_and_the_page_finds_it_again(driver, server):
    open_page(driver, server)
    runs_before = len(api_json(server.url + "api/runs"))
    fill(driver, speed="100", seed="2", table="European Roulette")
    driver.find_element(By.ID, "run-live").click()
    WebDriverWait(driver, WAIT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, "#panel-live article.job[data-state=running]"))
    driver.get("about:blank")
    open_page(driver, server)
    card = finished_card(driver, "live")
    assert "Run " in card.find_element(By.CLASS_NAME, "report").text
    assert len(api_json(server.url + "api/runs")) == runs_before + 1


def test_a_live_run_moves_the_curve_and_ends_with_its_report_and_record(driver, server, client):
    open_page(driver, server)
    runs_before = len(api_json(server.url + "api/runs"))
    fill(driver, speed="100", seed="3", **{"base-unit": "1", "initial-balance": "100", "goal": "20",
                                           "max-loss": "50"})
    driver.find_element(By.ID, "run-live").click()
    card = finished_card(driver, "live")
    curve = card.find_element(By.CSS_SELECTOR, ".curve")
    report = card.find_element(By.CSS_SELECTOR, ".result.report")
    # The curve grew while the run played, and ends where the report does.
    assert int(curve.get_attribute("data-updates")) > 1
    assert float(curve.get_attribute("data-last")) == float(report.get_attribute("data-balance"))
    assert re.search(r"Run (Won|Lost|Tied|Table Limit)", report.text)
    assert card.find_elements(By.CSS_SELECTOR, ".numbers .number")
    # The badge and the spin count say what the report says.
    label = report.find_element(By.CLASS_NAME, "label").text
    assert card.find_element(By.CLASS_NAME, "job-state").text.lower() == label.lower()
    assert card.find_element(By.CSS_SELECTOR, ".table-state .spins").text == (
        f"{report.get_attribute('data-spins')} spins played")
    assert f"spins played {report.get_attribute('data-spins')}" in report.text
    # Beside the run, its own chance at this table first, then what the host shows.
    (unit,) = [c for c in client.post(server.url + "api/answer", headers=server.headers(), json=dict(
        casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", initial_balance="100",
        goal="20", max_loss="50")).json()["candidates"] if c["base_unit"] == 1]
    chance = card.find_element(By.CLASS_NAME, "live-chance").text
    assert chance.startswith(f"chance of reaching the goal at this table: {unit['chance_goal']:.2f} %; ")
    assert chance.endswith(f"what the host shows: {unit['simulator_exact']:.2f} %.")
    # After each spin, what the run can still expect from where it stands; its band on the chart.
    ahead = card.find_element(By.CLASS_NAME, "live-ahead")
    final = float(report.text.split("money at the table at the end ")[1].split()[0])
    assert ahead.text.startswith("The run has ended: chance of reaching the goal ")
    assert ahead.find_element(By.CLASS_NAME, "ahead-chance").text == ("100.0 %" if final >= 120 else "0.0 %")
    assert ahead.find_element(By.CLASS_NAME, "ahead-money").text == f"{final:.2f}"
    band = driver.execute_script("return arguments[0].data.slice(2).map((t) => [t.name, t.x, t.y])", curve)
    assert [b[0] for b in band] == ["5 % of runs end below", "money ahead, 5-95 %", "money expected at the end"]
    spins_followed = int(report.get_attribute("data-spins")) + ("still on the table" in report.text)
    assert band[0][1] == list(range(spins_followed + 1))
    assert all(low <= high for low, high in zip(band[0][2], band[1][2]))
    assert band[2][2][0] == pytest.approx(100 + unit["expected_money_change"])
    assert band[2][2][-1] == band[0][2][-1] == band[1][2][-1]

    run_id = report.get_attribute("data-run-id")
    row = WebDriverWait(driver, WAIT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, f'#runs tr[data-run-id="{run_id}"]'))[0]
    assert len(api_json(server.url + "api/runs")) == runs_before + 1
    row.click()
    WebDriverWait(driver, WAIT).until(
        lambda d: d.find_element(By.ID, "run-curve").get_attribute("data-run-id") == run_id)
    points = driver.execute_script("return document.getElementById('run-curve').data[0].y.length")
    assert points == int(curve.get_attribute("data-points")) - 1  # less the graph's own start point
    assert console_errors(driver) == []


def test_a_run_lost_with_money_left_says_why_and_what_the_table_paid(driver, server):
    open_page(driver, server)
    # Seed 6 at these amounts: "Lost" by the strategy's record, with a stake left that the table paid.
    fill(driver, speed="max", seed="6", **{"base-unit": "1", "initial-balance": "100", "goal": "20",
                                           "max-loss": "50"})
    driver.find_element(By.ID, "run-live").click()
    card = finished_card(driver, "live")
    report = card.find_element(By.CSS_SELECTOR, ".result.report")
    view = api_json(server.url + "api/jobs/" + card.get_attribute("data-job-id"))["result"]
    left, ledger = view["left"], view["host_ledger"]
    assert view["record"]["result"] == "Lost" and left["paid"] > 0 and ledger > 100
    why = card.find_element(By.CLASS_NAME, "why").text
    assert f"{left['staked']:.2f} still on the table" in why and f"paid {left['paid']:.2f}" in why
    assert '"Lost" means the run stopped' in why and f"{ledger:.2f} at the table" in why
    assert f"stake left on the table {left['staked']:.2f}" in report.text
    assert f"paid for it by the table {left['paid']:.2f}" in report.text
    explained = {t.get_attribute("data-term"): t.get_attribute("data-meaning") for t in report.find_elements(By.CSS_SELECTOR, ".term")}
    assert {"host_ledger", "final_balance", "expected_stake_left", "left_paid", "spins"} <= set(explained)
    assert all(explained.values())
    # Up at the table: the card is not shown as a loss of money.
    assert card.get_attribute("data-outcome") == "up"
    assert report.find_element(By.CLASS_NAME, "money-change").text == f"+{ledger - 100:.2f}"
    # Nor is the run in the past runs: its row gives the money and "up"; "Lost" only as the strategy's record.
    driver.refresh()
    open_page(driver, server)
    run_id = str(view["run_id"])
    row = WebDriverWait(driver, WAIT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, f"#runs tr[data-run-id='{run_id}']"))[0]
    heads = [th.text.lower() for th in driver.find_elements(By.CSS_SELECTOR, "#runs thead th")]
    shown = dict(zip(heads, (td.text.lower() for td in row.find_elements(By.TAG_NAME, "td"))))
    assert (float(shown["money at the end"]), shown["at the table"]) == (pytest.approx(ledger), "up")
    assert shown["the strategy's record"] == "lost"


def test_without_the_live_graph_the_curve_comes_from_the_record(driver, server):
    open_page(driver, server)
    fill(driver, speed="max", seed="4", table="European Roulette")
    driver.find_element(By.ID, "live-stats").click()
    driver.find_element(By.ID, "run-live").click()
    card = finished_card(driver, "live")
    run_id = card.find_element(By.CSS_SELECTOR, ".result.report").get_attribute("data-run-id")
    curve = card.find_element(By.CSS_SELECTOR, ".curve")
    assert curve.get_attribute("data-updates") == "0"
    WebDriverWait(driver, WAIT).until(lambda d: curve.get_attribute("data-run-id") == run_id)
    plotted = driver.execute_script("return arguments[0].data[0].y", curve)
    assert plotted == api_json(f"{server.url}api/runs/{run_id}")["balances"]


def test_stop_ends_a_live_run_without_a_report(driver, server):
    open_page(driver, server)
    runs_before = api_json(server.url + "api/runs")
    fill(driver, speed="1", table="European Roulette")
    driver.find_element(By.ID, "run-live").click()
    running = WebDriverWait(driver, WAIT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, "#panel-live article.job[data-state=running] .table-state"))
    WebDriverWait(driver, WAIT).until(lambda d: running[0].text)
    driver.find_element(By.CSS_SELECTOR, "#panel-live article.job .stop").click()
    card = finished_card(driver, "live", states=("stopped",))
    assert "stopped" in card.find_element(By.CLASS_NAME, "message").text
    assert "no report was made" in card.find_element(By.CLASS_NAME, "message").text
    assert api_json(server.url + "api/runs") == runs_before


@pytest.mark.parametrize("field, value, message", [
    ("goal", "-5", "Goal must be greater than 0, not -5"),
    ("max_loss", "lots", "Max loss must be a number written with digits and an optional decimal point, "
                         "such as 20 or 12.50"),
    ("base_unit", "500", "Base unit 500 is more than the balance 100"),
])
def test_a_bad_amount_shows_its_message_beside_its_field_in_the_forms_words(driver, server, field, value, message):
    open_page(driver, server)
    fill(driver, **{field.replace("_", "-"): value})
    driver.find_element(By.ID, "run-estimate").click()
    beside = driver.find_element(By.ID, field.replace("_", "-")).find_element(
        By.XPATH, f"following-sibling::span[@id='problem-{field}']")
    WebDriverWait(driver, WAIT).until(lambda d: beside.text)
    assert beside.text == message
    assert driver.find_element(By.ID, field.replace("_", "-")).get_attribute("aria-invalid") == "true"


# --- at a phone's width, and for keyboard users --------------------------------------

PHONE = (390, 844)
RECT = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"


def rect(driver, element):
    return driver.execute_script(RECT, element)


def overlap(a, b) -> bool:
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(inner, outer, slack=0.5) -> bool:
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and inner[2] <= outer[2] + slack
            and inner[3] <= outer[3] + slack)


@pytest.fixture
def phone(driver):
    size = driver.get_window_size()
    driver.set_window_size(*PHONE)
    yield driver
    driver.set_window_size(size["width"], size["height"])


@pytest.mark.parametrize("width", [1280, 1024])
def test_at_a_laptops_width_the_answer_fits_without_scrolling_sideways(driver, server, width):
    size = driver.get_window_size()
    driver.set_window_size(width, 900)
    try:
        open_page(driver, server)
        answer_shown(driver)
        page = driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        assert page[0] <= page[1], page
    finally:
        driver.set_window_size(size["width"], size["height"])


def test_at_a_phones_width_the_verdict_comes_first_and_every_table_and_chart_fits(phone, server, tmp_path):
    driver = phone
    open_page(driver, server)
    answer_shown(driver)
    fill(driver, goals="10, 20, 40", **{"max-losses": "25, 50, 100"})
    heat = driver.find_element(By.ID, "answer-heatmap")
    WebDriverWait(driver, WAIT).until(lambda d: heat.get_attribute("data-max-losses") == "25,50,100")
    driver.execute_script("window.scrollTo(0, 0)")
    width, height = driver.execute_script("return [window.innerWidth, window.innerHeight]")
    driver.save_screenshot(str(tmp_path / "phone.png"))
    shutil.copy(tmp_path / "phone.png", "/tmp/progress_phone.png")
    # The verdict on the first screen, before any of the form.
    verdict = rect(driver, driver.find_element(By.ID, "verdict"))
    assert 0 <= verdict[1] and verdict[3] <= height, verdict
    assert verdict[3] <= rect(driver, driver.find_element(By.ID, "session-form"))[1]
    # Nothing scrolls sideways: the page, and each table within what holds it.
    assert driver.execute_script("return document.documentElement.scrollWidth") <= width
    for table in driver.find_elements(By.TAG_NAME, "table"):
        if table.is_displayed():
            fits = driver.execute_script(
                "const t = arguments[0]; return [t.scrollWidth, t.parentElement.clientWidth, t.id]", table)
            assert fits[0] <= fits[1], fits
    # The heat map: wide enough to read, its colour bar's title whole, no tick label clipped or
    # under an axis title.
    svg = rect(driver, heat.find_element(By.CSS_SELECTOR, "svg.main-svg"))
    cells = rect(driver, heat.find_element(By.CSS_SELECTOR, ".nsewdrag"))
    assert cells[2] - cells[0] >= 250, cells
    title = heat.find_element(By.CSS_SELECTOR, ".cbtitle text")
    assert title.text == "money change at the table per run"
    assert inside(rect(driver, title), svg), (rect(driver, title), svg)
    for axis in ("x", "y"):
        axis_title = rect(driver, heat.find_element(By.CSS_SELECTOR, f".g-{axis}title text"))
        assert inside(axis_title, svg)
        for tick in heat.find_elements(By.CSS_SELECTOR, f".{axis}tick text"):
            tick_rect = rect(driver, tick)
            assert inside(tick_rect, svg), (tick.text, tick_rect, svg)
            assert not overlap(tick_rect, axis_title), (tick.text, tick_rect, axis_title)
    # The chart's toolbar leaves its legend alone.
    chart = driver.find_element(By.ID, "answer-chart")
    driver.execute_script("arguments[0].scrollIntoView()", chart)
    ActionChains(driver).move_to_element(chart).perform()  # the toolbar shows while the pointer is over it
    toolbar = rect(driver, chart.find_element(By.CLASS_NAME, "modebar"))
    for item in chart.find_elements(By.CSS_SELECTOR, ".legend .traces"):
        assert not overlap(toolbar, rect(driver, item)), (toolbar, rect(driver, item))
    assert console_errors(driver) == []


def test_the_chart_colours_the_answer_and_the_heat_map_writes_the_money_on_the_pngs_scale(driver, server, client):
    from zarvell_lab import colours

    open_page(driver, server)
    answer_shown(driver)
    expected = client.post(server.url + "api/answer?module=1", headers=server.headers(), json=dict(
        casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", initial_balance="100",
        goal="20", max_loss="50")).json()
    rows = expected["candidates"]
    assert not rows[0]["module_choice"]  # the demo's answer is not the module's choice: the colours must tell
    chart = driver.find_element(By.ID, "answer-chart")
    bars = driver.execute_script("const t = arguments[0].data[0]; return [t.x, t.marker.color]", chart)
    assert bars[0] == [w["short"] for w in expected["ways"]]
    assert bars[1] == [colours.ANSWER] + [colours.OTHER] * (len(expected["ways"]) - 1)
    answer_row = driver.find_element(By.CSS_SELECTOR, "#answer-table tbody tr.the-answer")
    assert answer_row.get_attribute("data-base-unit") == str(rows[0]["base_unit"])
    fill(driver, goals="10, 20, 40", **{"max-losses": "25, 50"})
    heat = driver.find_element(By.ID, "answer-heatmap")
    WebDriverWait(driver, WAIT).until(lambda d: heat.get_attribute("data-max-losses") == "25,50")
    trace = driver.execute_script("const t = arguments[0].data[0]; "
                                  "return {scale: t.colorscale, zmin: t.zmin, zmax: t.zmax, text: t.text, z: t.z}",
                                  heat)
    assert trace["scale"] == colours.as_dict()["money_scale"]
    assert (trace["zmin"], trace["zmax"]) == pytest.approx(colours.money_range([v for r in trace["z"] for v in r]))
    for money_row, text_row in zip(trace["z"], trace["text"]):
        for value, text in zip(money_row, text_row):
            assert text.startswith(f"{'+' if value >= 0 else '−'}{abs(value):.2f}<br>"), text
            assert "base unit" not in text


def test_the_numbers_are_explained_on_keyboard_focus_and_the_table_comes_before_the_charts_toolbar(driver, server):
    open_page(driver, server)
    answer_shown(driver)
    tip = driver.find_element(By.ID, "term-tip")
    assert not tip.is_displayed()
    # From the last field before the answer's list of goals, Tab goes through the answer in reading order.
    driver.execute_script("document.getElementById('run-live').focus()")
    reached = []
    for _ in range(60):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused = driver.switch_to.active_element
        kind = driver.execute_script(
            "const e = arguments[0]; return e.closest('.modebar') ? 'toolbar' : "
            "e.closest('#answer-table') ? 'table' : e.id || e.tagName", focused)
        reached.append(kind)
        if kind == "table" and len([k for k in reached if k == "table"]) == 1:
            meaning = focused.get_attribute("data-meaning")
            assert meaning
            WebDriverWait(driver, WAIT).until(lambda d: tip.is_displayed())
            assert tip.text == meaning
            assert overlap(rect(driver, tip), [-1e9, rect(driver, focused)[3] - 1, 1e9, 1e9])  # below its name
        if kind == "toolbar":
            break
    assert "table" in reached and "toolbar" in reached, reached
    assert reached.index("table") < reached.index("toolbar"), reached
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    assert not tip.is_displayed()


def test_choosing_flat_shows_the_flat_answer_and_the_evening_follows_the_runs_typed(driver, server, client):
    open_page(driver, server)
    panel = answer_shown(driver)
    expected = client.post(server.url + "api/answer?module=1", headers=server.headers(), json=dict(
        DEMO_FORM, evening="10", bankroll="500", target="600")).json()
    flat = expected["flat"]
    assert flat["verdict"].startswith("Every flat stake on red loses money on average at this table: a flat ")
    fill(driver, strategy="Flat")
    verdict = driver.find_element(By.ID, "verdict")
    WebDriverWait(driver, WAIT).until(lambda d: verdict.text == flat["verdict"])
    assert panel.get_attribute("data-strategy") == "Flat"
    shown = [row[0].split("the answer")[0] for row in answer_rows(driver)]
    assert shown == [w["way"] for w in flat["ways"]]
    best = expected["alternatives"][flat["ways"][0]["index"]]
    assert f"a flat {best['stake']:g} on red loses least, {-best['expected_money_change']:.2f} per run" in flat["verdict"]
    chart = driver.find_element(By.ID, "answer-chart")
    assert driver.execute_script("return arguments[0].data[0].x", chart) == [w["short"] for w in flat["ways"]]
    assert len(driver.find_elements(By.CSS_SELECTOR, "#evening-table tbody tr")) == len(flat["ways"])
    # The runs of the evening as the player types them.
    computed = int(panel.get_attribute("data-computed"))
    fill(driver, evening="3")
    answer_shown(driver, computed)
    assert driver.find_element(By.ID, "evening-for").text.startswith("An evening of 3 runs, each from a balance")
    three = client.post(server.url + "api/answer", headers=server.headers(), json=dict(
        DEMO_FORM, evening="3", bankroll="500", target="600")).json()
    first = three["alternatives"][three["flat"]["ways"][0]["index"]]["evening"]
    cells = driver.find_elements(By.CSS_SELECTOR, "#evening-table tbody tr")[0].find_elements(By.TAG_NAME, "td")
    assert cells[1].text == f"{first['chance_up']:.2f} %"
    # Back to Zarvell: its answer again, as it was.
    fill(driver, strategy="Zarvell", evening="10")
    answer_shown(driver, computed + 1)
    WebDriverWait(driver, WAIT).until(lambda d: verdict.text == expected["verdict"])
    assert console_errors(driver) == []


def test_the_answers_columns_are_the_glossarys_it_is_served(driver, server):
    from zarvell_lab import glossary

    open_page(driver, server)
    answer_shown(driver)
    served = api_json(server.url + "api/catalogue")["glossary"]
    headers = driver.find_elements(By.CSS_SELECTOR, "#answer-table thead th.term")
    # In the glossary's order; the host's estimate is written in the cell of its exact chance.
    shown = [h.get_attribute("data-term") for h in headers]
    assert shown == [k for k in glossary.ANSWER_COLUMNS if k != "simulator_estimate"]
    assert [h.text for h in headers] == [served[k]["label"] for k in shown]
    # Each cell is written as its number's kind is: the time at the table as a duration, the
    # amount staked with the currency.
    first = driver.find_element(By.CSS_SELECTOR, "#answer-table tbody tr")
    cells = {c.get_attribute("data-label"): c.text for c in first.find_elements(By.TAG_NAME, "td")}
    assert re.fullmatch(r"(\d+ h )?(\d+ min )?\d+ (s|min)", cells[served["expected_time"]["label"]])
    assert cells[served["expected_staked"]["label"]].endswith(" EUR")
    assert console_errors(driver) == [], console_errors(driver)
