"""The page in a real headless Chromium, against a real server."""

import os
import re
import shutil
from pathlib import Path

import pytest
from web_support import api_json, console_errors

pytest.importorskip("selenium")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 90
# Set to a path (the README's docs/serve.png) to keep the screenshot of a finished live run.
SCREENSHOT_ENV = "ZARVELL_SCREENSHOT"


def open_page(driver, server):
    driver.get(server.url)
    WebDriverWait(driver, WAIT).until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))


def fill(driver, **fields):
    for element_id, value in fields.items():
        element = driver.find_element(By.ID, element_id)
        if element.tag_name == "select":
            Select(element).select_by_value(value)
        else:
            element.clear()
            element.send_keys(value)


def finished_card(driver, kind, states=("done",)):
    """The newest job card of a panel, once its job has ended."""
    def ended(d):
        cards = d.find_elements(By.CSS_SELECTOR, f"#panel-{kind} article.job")
        return cards and cards[0].get_attribute("data-state") not in (None, "running") and cards[0]
    card = WebDriverWait(driver, WAIT).until(ended)
    assert card.get_attribute("data-state") in states, card.text
    return card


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
    assert "exact probability" in card.text
    assert console_errors(driver) == [], console_errors(driver)


@pytest.mark.parametrize("button, text", [
    ("run-search", r"Best base unit (0\.50|1\.00|2\.50|5\.00) at \d+\.\d\d %"),
    ("run-exact", r"At base unit 1: \d+\.\d{4} %"),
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
    assert card.find_element(By.CLASS_NAME, "headline").text == (
        "Live at the table: 41.0533 % of runs win; expected profit -12.90")
    assert re.search(r"simulator: exact probability\s+59\.7592 %", card.text)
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


def test_a_live_run_moves_the_curve_and_ends_with_its_report_and_record(driver, server, tmp_path):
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

    shot = tmp_path / "serve.png"
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(str(shot))
    assert shot.read_bytes().startswith(b"\x89PNG")
    if os.environ.get(SCREENSHOT_ENV):
        shutil.copy(shot, Path(os.environ[SCREENSHOT_ENV]))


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
