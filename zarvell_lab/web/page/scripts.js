// The reference host's page: the session form, the jobs it starts and their live panels.
"use strict";

const TOKEN = document.querySelector('meta[name="zarvell-lab-token"]').content;
const RED = new Set([1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]);
// The form fields each job takes (the server checks them again).
const FIELDS = {
    estimate: ["strategy", "base_unit", "initial_balance", "goal", "max_loss"],
    search: ["strategy", "casino", "table", "currency", "initial_balance", "goal", "max_loss"],
    exact: ["strategy", "casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss"],
    outcomes: ["strategy", "casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss"],
    live: ["strategy", "casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
           "to_addr", "speed", "live_stats", "seed"],
    answer: ["casino", "table", "currency", "initial_balance", "goal", "max_loss", "goals", "max_losses", "evening",
             "bankroll", "target"],
};
const ANSWER_DELAY = 250;  // ms after the last keystroke before the answer is asked for again
const PLOT_CONFIG = {displaylogo: false, responsive: true};
const LIVE_COLOUR = "#d62728";  // live play and the simulator, as the lab's own plots draw them
const SIMULATOR_COLOUR = "#1f77b4";
const AHEAD_COLOUR = "#6a51a3";  // the money a live run can still expect
const AHEAD_FILL = "rgba(106, 81, 163, 0.15)";
const $ = (id) => document.getElementById(id);

function el(tag, attrs = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs)) {
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = value;
        else node.setAttribute(key, value);
    }
    node.append(...children);
    return node;
}

const money = (v) => (typeof v === "number" ? v.toFixed(2) : String(v));
const signed = (v) => (v >= 0 ? "+" : "\u2212") + Math.abs(v).toFixed(2);
const pct = (v, digits = 2) => `${v.toFixed(digits)} %`;

// Whole seconds, as the command line's HH:MM:SS counts them: rounding each part
// on its own would show "1 min 60 s".
function duration(seconds) {
    const whole = Math.floor(seconds);
    const minutes = Math.floor(whole / 60);
    if (minutes >= 60) return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
    return minutes ? `${minutes} min ${whole % 60} s` : `${whole} s`;
}

async function api(path, body, signal) {
    const init = body === undefined ? {signal} : {
        method: "POST",
        headers: {"Content-Type": "application/json", "X-Zarvell-Token": TOKEN},
        body: JSON.stringify(body),
        signal,
    };
    const response = await fetch(path, init);
    let data = null;
    try { data = await response.json(); } catch (e) { data = {error: response.statusText}; }
    return {status: response.status, data};
}

function say(text, kind = "") {
    const status = $("status");
    status.textContent = text;
    status.className = kind;
}

// --- the glossary: one name and one explanation per number ------------------------

let catalogue = {tables: [], menu: [], glossary: {}};

function term(key) {
    return catalogue.glossary[key] || {label: key.replace(/_/g, " "), meaning: ""};
}

// A number's name, explained on hover and, for keyboard users, on focus (showTip).
function named(key, tag = "span", text = undefined) {
    const t = term(key);
    const node = el(tag, {class: "term", tabindex: "0", "data-term": key, "data-meaning": t.meaning,
                          "aria-describedby": "term-tip"});
    node.append(el("span", {class: "term-name", text: text || t.label}));
    return node;
}

// One explanation at a time, under the name it explains.
function showTip(node) {
    const tip = $("term-tip");
    tip.textContent = node.dataset.meaning;
    tip.hidden = !node.dataset.meaning;
    const at = node.getBoundingClientRect();
    const width = Math.min(320, document.documentElement.clientWidth - 16);
    tip.style.maxWidth = `${width}px`;
    tip.style.left = `${Math.max(8, Math.min(at.left, document.documentElement.clientWidth - width - 8)) +
                       window.scrollX}px`;
    tip.style.top = `${at.bottom + window.scrollY + 4}px`;
}

function hideTip(node) {
    if (document.activeElement !== node) $("term-tip").hidden = true;
}

function explainTerms() {
    const tip = el("div", {id: "term-tip", role: "tooltip", class: "term-tip"});
    tip.hidden = true;
    document.body.append(tip);
    const termOf = (event) => event.target.closest && event.target.closest(".term");
    document.addEventListener("focusin", (event) => { const t = termOf(event); if (t) showTip(t); });
    document.addEventListener("focusout", (event) => { if (termOf(event)) tip.hidden = true; });
    document.addEventListener("mouseover", (event) => { const t = termOf(event); if (t) showTip(t); });
    document.addEventListener("mouseout", (event) => { const t = termOf(event); if (t) hideTip(t); });
    document.addEventListener("keydown", (event) => { if (event.key === "Escape") tip.hidden = true; });
}

// --- the session form -------------------------------------------------------

function fillSelect(select, values, keep) {
    select.replaceChildren(...values.map((v) => el("option", {value: v, text: v})));
    if (values.includes(keep)) select.value = keep;
}

function tablesOf(casino) {
    return catalogue.tables.filter((t) => t.casino === casino);
}

function currentTable() {
    return catalogue.tables.find((t) => t.casino === $("casino").value && t.table === $("table").value);
}

function pickCasino() {
    fillSelect($("table"), tablesOf($("casino").value).map((t) => t.table), $("table").value);
    pickTable();
}

function pickTable() {
    const table = currentTable();
    fillSelect($("currency"), table ? Object.keys(table.currencies) : [], $("currency").value);
    pickCurrency();
}

function pickCurrency() {
    const table = currentTable();
    const currency = table && table.currencies[$("currency").value];
    $("table-hint").textContent = currency
        ? `Chips ${currency.chips.join(", ")}; the host proposes base units ${currency.base_units.join(", ")}; ` +
          `maximum ${table.red_limit} on red, ${table.dozen_limit} on a dozen` +
          (table.zero_returns_half_even_money ? "; zero returns half of an even-money stake." : ".")
        : "";
}

function strategyChosen() {
    const strategy = $("strategy").value;
    const usable = strategy === "Zarvell";
    for (const button of document.querySelectorAll(".actions button")) button.disabled = !usable;
    if (!catalogue.menu.includes("Zarvell")) {
        say("The installer has not added Zarvell to this page's strategy menu, so the host does not offer it.",
            "error");
    } else if (strategy === "Flat") {
        say("Flat is not installed in the reference host, so it cannot play here; the answer shows what a flat " +
            "stake on red does, exactly.", "error");
    } else if (!usable) {
        say(`${strategy} is not installed in the reference host; choose Zarvell.`, "error");
    } else {
        say("");
    }
    if (lastAnswer) renderAnswer(lastAnswer.r, lastAnswer.asked);
}

function formValues(kind) {
    const values = {
        strategy: $("strategy").value,
        casino: $("casino").value,
        table: $("table").value,
        currency: $("currency").value,
        base_unit: $("base-unit").value,
        initial_balance: $("initial-balance").value,
        goal: $("goal").value,
        max_loss: $("max-loss").value,
        to_addr: $("to-addr").value,
        speed: $("speed").value,
        live_stats: $("live-stats").checked,
        seed: $("seed").value,
        goals: $("goals").value,
        max_losses: $("max-losses").value,
        evening: $("evening").value,
        bankroll: $("bankroll").value,
        target: $("target").value,
    };
    return Object.fromEntries(FIELDS[kind].map((k) => [k, values[k]]));
}

// Each problem beside its field; the marks of `fields` (all of them by default) cleared first.
function showProblems(problems, fields = null) {
    for (const span of document.querySelectorAll(".problem")) {
        if (fields && !fields.includes(span.id.replace("problem-", ""))) continue;
        span.textContent = "";
        const input = span.parentElement.querySelector("input, select");
        if (input) input.removeAttribute("aria-invalid");
    }
    for (const problem of problems) {
        const span = $(`problem-${problem.field}`);
        if (span) {
            span.textContent = span.textContent ? `${span.textContent}; ${problem.message}` : problem.message;
            const input = span.parentElement.querySelector("input, select");
            if (input) input.setAttribute("aria-invalid", "true");
        } else {
            say(problem.message, "error");
        }
    }
}

async function startJob(kind) {
    showProblems([]);
    const {status, data} = await api(`api/jobs/${kind}`, formValues(kind));
    if (status === 202) {
        say("");
        attach(data);
    } else if (status === 422) {
        showProblems(data.problems || []);
        say("Check the fields marked.", "error");
    } else {
        say(data.error || `the server answered ${status}`, "error");
    }
}

// --- the answer: what each base unit does to the player's money -------------------

// The answer's columns are the glossary's (each term's `column`, its place); the host's estimate is
// written in the cell of its exact chance, not in a column of its own.
const IN_ANOTHER_CELL = ["simulator_estimate"];

function answerColumns() {
    const g = catalogue.glossary;
    return Object.keys(g).filter((key) => g[key].column !== undefined && !IN_ANOTHER_CELL.includes(key))
        .sort((a, b) => g[a].column - g[b].column);
}

// A number of the answer as its kind is written (the glossary's `kind`); none where a way has none.
function byKind(key, value, currency) {
    if (value === undefined || value === null) return ["\u2014"];
    switch (term(key).kind) {
        case "money change": return [`${signed(value)} ${currency}`];
        case "percent": return [pct(value)];
        case "amount": return [`${money(value)} ${currency}`];
        case "duration": return [duration(value)];
        default: return [String(value)];
    }
}
let answerAsked = 0;
let answerAbort = null;
let answerTimer = null;

function askAnswerSoon() {
    // An answer still coming is for amounts no longer in the form: it must not land.
    answerAsked++;
    if (answerAbort) answerAbort.abort();
    clearTimeout(answerTimer);
    answerTimer = setTimeout(refreshAnswer, ANSWER_DELAY);
}

async function refreshAnswer() {
    const asked = ++answerAsked;
    if (answerAbort) answerAbort.abort();
    answerAbort = new AbortController();
    const body = formValues("answer");
    const panel = $("panel-answer");
    panel.dataset.state = "working";
    try {
        // The exact answer first (milliseconds), then the module's own choice beside it.
        for (const path of ["api/answer", "api/answer?module=1"]) {
            const {status, data} = await api(path, body, answerAbort.signal);
            if (asked !== answerAsked || status === 204) return;
            if (status !== 200) {
                showAnswerProblem(status, data);
                return;
            }
            renderAnswer(data, body);
        }
    } catch (error) {
        if (error.name !== "AbortError") $("verdict").textContent = `No answer: ${error.message}`;
    }
}

function showAnswerProblem(status, data) {
    const panel = $("panel-answer");
    panel.dataset.state = "problem";
    $("answer-chart").hidden = $("answer-table").hidden = true;
    $("answer-heatmap").hidden = $("grid-for").hidden = true;
    if (status === 422) {
        showProblems(data.problems || [], FIELDS.answer);
        $("verdict").textContent = "Check the amounts marked in the form: " +
            (data.problems || []).map((p) => p.message).join("; ");
    } else {
        $("verdict").textContent = data.error || `the server answered ${status}`;
    }
}

let lastAnswer = null;

// The ways to play the answer shows, in the server's order (the PNG's too), each with its row.
function waysOf(r, flat) {
    const ways = flat ? (r.flat ? r.flat.ways : []) : (r.ways || r.candidates.map((c, i) => ({
        part: "candidates", index: i, way: `base unit ${c.base_unit}`, short: String(c.base_unit)})));
    return ways.map((w) => Object.assign({row: w.index === null ? r[w.part] : r[w.part][w.index]}, w));
}

function renderAnswer(r, asked) {
    lastAnswer = {r, asked};
    const panel = $("panel-answer");
    const flat = $("strategy").value === "Flat";
    showProblems([], FIELDS.answer);
    $("answer-for").textContent = `For a balance of ${asked.initial_balance}, a goal of +${asked.goal} and a ` +
        `loss limit of ${asked.max_loss} at ${r.table || asked.table} (${r.casino || asked.casino}), ` +
        `${asked.currency}: ` + (flat ? "the same stake on red every spin, for each stake the host offers."
                                      : "every base unit the host offers, and other ways to play the same run.");
    const verdict = flat ? (r.flat ? r.flat.verdict : r.note) : (r.verdict || r.note);
    $("verdict").textContent = verdict;
    panel.dataset.verdict = verdict || "";
    panel.dataset.strategy = flat ? "Flat" : "Zarvell";
    const ways = waysOf(r, flat);
    $("answer-chart").hidden = $("answer-table").hidden = !ways.length;
    const rows = r.candidates;
    const notes = flat ? [] : (r.skipped || []).map((s) => `Base unit ${s.base_unit} is left out: ${s.reason}.`);
    for (const s of r.skipped_alternatives || []) {
        notes.push(`${s.stake === null ? s.system : `A flat ${s.stake} on red`} is left out: ${s.reason}.`);
    }
    if (!flat && r.module_note) notes.push(r.module_note);
    const chosen = rows.find((row) => row.module_choice);
    if (!flat && r.with_module && chosen) {
        notes.push(chosen === rows[0]
            ? `The module's own choice, base unit ${chosen.base_unit}, is also the one that loses least.`
            : `The module's own choice is base unit ${chosen.base_unit}, for the best chance the host shows; ` +
              `at the table it loses ${money(-chosen.expected_money_change)} per run on average, against ` +
              `${money(-rows[0].expected_money_change)} for base unit ${rows[0].base_unit}.`);
    }
    if (!flat && r.best_play && r.best_play.how_it_plays) {
        notes.push(`The best any play can do: ${r.best_play.how_it_plays}.`);
    }
    if (r.grid_note) notes.push(r.grid_note);
    $("answer-notes").textContent = notes.join(" ");
    if (ways.length) {
        answerTable(ways, asked);
        answerChart(ways);
    }
    eveningTables(ways, asked);
    // The comparison over goals and max losses comes with the first answer; the module's keeps it.
    if (!r.with_module) {
        $("answer-heatmap").hidden = $("grid-for").hidden = !r.grid;
        if (r.grid) answerHeatMap(r.grid, asked);
    }
    const meaning = $("answer-meaning").querySelector("dl");
    meaning.replaceChildren(...[...answerColumns(), "simulator_estimate", "module_choice", "alternatives",
                                "best_chance_of_goal", ...EVENING_COLUMNS, ...BANKROLL_COLUMNS]
        .filter((key, i, all) => all.indexOf(key) === i && catalogue.glossary[key])
        .flatMap((key) => [el("dt", {text: term(key).label}), el("dd", {text: term(key).meaning})]));
    panel.dataset.state = r.with_module ? "done" : "exact";
    panel.dataset.computed = String(Number(panel.dataset.computed || 0) + 1);
}

// The first column of the answer's tables: the way to play, the answer and the module's choice marked.
function wayCell(w, first) {
    const cell = el("td", {text: w.way, "data-label": "way to play"});
    if (first) cell.append(el("span", {class: "answer-mark", text: "the answer"}));
    if (w.row.module_choice) cell.append(el("span", {class: "choice", text: term("module_choice").label}));
    return cell;
}

function answerRow(w, first, cells, columns) {
    return el("tr", {"data-way": w.way, class: first ? "the-answer" : "",
                     ...(w.part === "candidates" ? {"data-base-unit": String(w.row.base_unit)} : {})},
              wayCell(w, first), ...columns.map((key) => el("td", {text: cells[key][0], class: cells[key][1] || "",
                                                                "data-label": term(key).label})));
}

function answerTable(ways, asked) {
    const columns = answerColumns();
    const head = el("tr", {}, el("th", {text: "way to play"}), ...columns.map((key) => named(key, "th")));
    $("answer-table").tHead.replaceChildren(head);
    const none = "\u2014";  // the strategy's record and the host's chance are Zarvell's alone
    $("answer-table").tBodies[0].replaceChildren(...ways.map((w, i) => {
        const row = w.row;
        const host = row.simulator_exact === undefined ? none : pct(row.simulator_exact) +
            (row.simulator_estimate == null ? "" : ` (estimated ${pct(row.simulator_estimate)})`);
        const cells = Object.fromEntries(columns.map((key) => [key, byKind(key, row[key], asked.currency)]));
        // The money at the table is marked down or up; the host's chance comes with its estimate.
        Object.assign(cells, {
            expected_money_change: [`${signed(row.expected_money_change)} ${asked.currency}`,
                                    row.expected_money_change < 0 ? "down" : "up"],
            simulator_exact: [host],
        });
        return answerRow(w, i === 0, cells, columns);
    }));
}

const EVENING_COLUMNS = ["evening_chance_up", "evening_chance_even", "evening_chance_down", "evening_money_change",
                         "quantiles", "bankroll_chance_target", "bankroll_expected_runs"];
const BANKROLL_COLUMNS = ["bankroll_chance_target", "bankroll_expected_runs"];

// An evening of runs and a bankroll for each way to play, in one table, in the answer's order.
function eveningTables(ways, asked) {
    const shown = ways.filter((w) => w.row.evening || w.row.bankroll);
    $("evening-table").hidden = !shown.length;
    const evening = shown.find((w) => w.row.evening);
    const bank = shown.find((w) => w.row.bankroll);
    $("evening-for").textContent = [
        evening ? `An evening of ${evening.row.evening.runs} runs, each from a balance of ${asked.initial_balance}, ` +
                  "as the host plays them: how it ends for your money, exactly." : "",
        bank ? `A bankroll of ${money(bank.row.bankroll.bankroll)} played run after run until it reaches ` +
               `${money(bank.row.bankroll.target)}, or can no longer cover what a run can lose.` : ""].join(" ").trim();
    if (!shown.length) return;
    const columns = EVENING_COLUMNS.filter((key) => (BANKROLL_COLUMNS.includes(key) ? bank : evening));
    $("evening-table").tHead.replaceChildren(el("tr", {}, el("th", {text: "way to play"}),
        ...columns.map((key) => named(key, "th"))));
    $("evening-table").tBodies[0].replaceChildren(...shown.map((w) => {
        const e = w.row.evening || {}, b = w.row.bankroll || {};
        const q = e.quantiles || {};
        const cells = {
            evening_chance_up: [e.note || (e.chance_up === undefined ? "" : pct(e.chance_up))],
            evening_chance_even: [e.chance_even === undefined ? "" : pct(e.chance_even)],
            evening_chance_down: [e.chance_down === undefined ? "" : pct(e.chance_down)],
            evening_money_change: e.expected_money_change === undefined ? [""]
                : [`${signed(e.expected_money_change)} ${asked.currency}`, e.expected_money_change < 0 ? "down" : "up"],
            quantiles: [q["5"] === undefined ? "" : `${signed(q["5"])}, ${signed(q["50"])}, ${signed(q["95"])}`],
            bankroll_chance_target: [b.note || (b.chance_target === undefined ? "" : pct(b.chance_target))],
            bankroll_expected_runs: [b.expected_runs === undefined ? "" : b.expected_runs.toFixed(1)],
        };
        return answerRow(w, w === ways[0], cells, columns);
    }));
}

// For each goal (across) and max loss (up), the base unit that loses least: its money change (as a
// number and as the colour, on the scale the PNG uses too) and its chance of the goal.
function answerHeatMap(cells, asked) {
    const node = $("answer-heatmap");
    const goals = [...new Set(cells.map((c) => c.goal))].sort((a, b) => a - b);
    const losses = [...new Set(cells.map((c) => c.max_loss))].sort((a, b) => a - b);
    const at = (goal, loss) => cells.find((c) => c.goal === goal && c.max_loss === loss);
    const grid = (value) => losses.map((loss) => goals.map((goal) => value(at(goal, loss))));
    const change = term("expected_money_change").label;
    const units = [...new Set(cells.filter((c) => c.best).map((c) => c.best.base_unit))];
    const z = grid((c) => (c && c.best ? c.best.expected_money_change : null));
    const [zmin, zmax] = moneyRange(z.flat());
    const narrow = node.clientWidth < 500;
    plot(node, [{
        type: "heatmap", x: goals.map((g) => `+${g}`), y: losses.map(String), z, zmin, zmax,
        colorscale: catalogue.chart.money_scale,
        text: grid((c) => (c && c.best ? heatText(c.best, units.length > 1) : "none")),
        texttemplate: "%{text}", textfont: {size: narrow ? 10 : 12},
        // Under the map, in a margin of its own: the map keeps the whole width, the bar's title stays whole.
        colorbar: {title: {text: `${change} per run`, side: "top"}, orientation: "h", y: -0.26, yanchor: "top",
                   thickness: 12, len: 1, x: 0.5, xanchor: "center"},
        hovertemplate: `goal %{x}, max loss %{y}: %{text}<extra></extra>`,
    }], {
        // Room at the top for the toolbar, over no cell.
        height: 380, margin: {l: 10, r: 10, t: 34, b: 130},
        xaxis: {title: {text: "goal", standoff: 6}, type: "category", automargin: true, side: "bottom"},
        yaxis: {title: {text: "max loss", standoff: 6}, type: "category", automargin: true},
    });
    node.dataset.goals = goals.join(",");
    node.dataset.maxLosses = losses.join(",");
    const shared = units.length === 1 ? `base unit ${units[0]} in every cell; ` : "";
    $("grid-for").textContent = `For each goal and max loss, with a balance of ${asked.initial_balance}, the base ` +
        `unit that loses least: ${shared}its ${change} per run (the number, and the colour) and its ` +
        `${term("chance_goal").label}.`;
}

// A heat-map cell, as the PNG writes it: the money, the chance of the goal, the base unit where they differ.
function heatText(best, withUnit) {
    const text = `${best.expected_money_change >= 0 ? "+" : "\u2212"}${Math.abs(best.expected_money_change)
        .toFixed(2)}<br>${best.chance_goal.toFixed(0)} %`;
    return withUnit ? `${text}<br>unit ${best.base_unit}` : text;
}

// The values the money scale's ends stand for, as the lab's PNG takes them (colours.money_range).
function moneyRange(values) {
    const shown = values.filter((v) => v !== null && Number.isFinite(v));
    if (!shown.length) return [-1, 1];
    const low = Math.min(...shown), high = Math.max(...shown);
    return low === high ? [low - 0.5, high + 0.5] : [low, high];
}

// Money change (bars) and chance of the goal (line) in the table's order: the answer first, in its
// own colour, as the PNG of `compare` draws it.
function answerChart(ways) {
    const node = $("answer-chart");
    const colours = catalogue.chart;
    const rows = ways.map((w) => w.row);
    const labels = ways.map((w) => w.short);
    // At a phone's width the legend names the two series and the ticks say the rest.
    const narrow = node.clientWidth < 500;
    const mark = (row, i) => (i === 0 ? `<br><b>${narrow ? "answer" : "the answer"}</b>` : "") +
        (row.module_choice ? `<br>${narrow ? "module" : term("module_choice").label}` : "");
    plot(node, [
        {type: "bar", name: term("expected_money_change").label, x: labels,
         y: rows.map((row) => row.expected_money_change),
         marker: {color: rows.map((row, i) => (i === 0 ? colours.answer : colours.other))},
         hovertemplate: "%{x}: %{y:.2f} per run<extra></extra>"},
        {type: "scatter", mode: "lines+markers", name: term("chance_goal").label, x: labels,
         y: rows.map((row) => row.chance_goal), yaxis: "y2", line: {color: colours.chance},
         hovertemplate: "%{x}: %{y:.2f} %<extra></extra>"},
    ], {
        // The legend above the plot and below the toolbar's strip, which it leaves alone.
        showlegend: true, legend: {orientation: "h", x: 0, xanchor: "left", y: 1.02, yanchor: "bottom"},
        height: narrow ? 400 : 340, margin: {l: 10, r: 10, t: narrow ? 84 : 60, b: 10},
        xaxis: {title: {text: "way to play"}, type: "category", tickvals: labels, automargin: true,
                tickangle: ways.length > 5 ? -45 : 0, ticktext: rows.map((row, i) => labels[i] + mark(row, i))},
        yaxis: {title: {text: narrow ? "" : `${term("expected_money_change").label} per run`}, zeroline: true,
                automargin: true},
        // As the command's chart: the chance on its whole scale.
        yaxis2: {title: {text: narrow ? "" : `${term("chance_goal").label} (%)`}, overlaying: "y", side: "right",
                 range: [0, 100], dtick: 20, ticksuffix: narrow ? " %" : "", automargin: true},
    });
    node.dataset.units = labels.join(",");
}

// --- jobs and their panels --------------------------------------------------

function progressText(job) {
    const {done, total} = job.progress;
    if (job.kind === "live") return "";
    if (job.kind === "exact") return total ? `${done} of ${total} base units analysed` : "analysing";
    if (job.kind === "outcomes") return done ? "live play analysed; now the simulator" : "analysing live play";
    return total ? `${done} of ${total} simulated runs` : "starting";
}

function jobTitle(job) {
    const p = job.params;
    const amounts = `balance ${p.initial_balance}, goal ${p.goal}, max loss ${p.max_loss}`;
    switch (job.kind) {
        case "estimate": return `Base unit ${p.base_unit}, ${amounts}`;
        case "search": return `${p.table} (${p.casino}), ${p.currency}: ${amounts}`;
        case "exact":
        case "outcomes": return `${p.table}, ${p.currency}: base unit ${p.base_unit}, ${amounts}`;
        default: return `${p.table} (${p.casino}), ${p.currency}, base unit ${p.base_unit}, ${amounts}, ` +
            `speed ${p.speed === "max" ? "as fast as possible" : p.speed + " \u00d7"}`;
    }
}

function plot(node, traces, layout) {
    Plotly.react(node, traces, Object.assign({
        margin: {l: 50, r: 20, t: 20, b: 40}, height: 280, showlegend: false,
    }, layout), PLOT_CONFIG);
}

// Rows of [label, value, optional class of the value's cell]; rows without a value are left out.
// Rows of [name, value, optional class]; a name that is a glossary key is shown with its explanation.
function resultTable(rows) {
    return el("table", {class: "fields"}, ...rows.filter((r) => r[1] !== undefined && r[1] !== null)
        .map(([label, value, cls]) => el("tr", {},
            label in catalogue.glossary ? named(label, "th") : el("th", {text: label}),  // a glossary key
            el("td", {text: String(value), class: cls || ""}))));
}

function exactText(exact, key = "percent") {
    if (!exact) return "not eligible";
    return exact.resolved ? pct(exact[key]) : `${pct(exact.low)} to ${pct(exact.high)} (${exact.note})`;
}

function agreement(consistency) {
    if (!consistency) return undefined;
    return consistency.inside
        ? "the estimate agrees with the exact value (it lies inside the estimate's 95 % interval)"
        : "the exact value lies outside the estimate's 95 % interval, as it does for about 1 estimate in 20";
}

// Each kind of job fills its card's result area; a new kind adds an entry here.
const PANELS = {
    estimate: {
        result(card, r) {
            card.result.replaceChildren(
                el("p", {class: "headline"}, named("simulator_estimate"), ": ",
                   el("span", {class: "percent", text: pct(r.percent)}), " of simulated runs reach the goal"),
                resultTable([
                    ["estimate_interval", `${pct(r.interval[0])} to ${pct(r.interval[1])}`, "interval"],
                    ["simulated runs", r.runs],
                    [`${term("simulator_exact").label}, exactly`, exactText(r.exact)],
                    ["estimate and exact value", agreement(r.consistency)],
                    ["spins per simulated run, on average",
                     r.exact ? r.exact.expected_spins.toFixed(1) : undefined],
                ]),
                el("p", {class: "hint", text: "The simulator's question, not the table's: the answer above " +
                    "gives what each base unit does to your money at the table."}));
        },
    },
    search: {
        result(card, r) {
            card.result.replaceChildren(
                el("p", {class: "headline"}, named("module_choice"), ": base unit ",
                   el("span", {class: "best", text: money(r.base_unit)}), ", ", named("simulator_estimate"),
                   ` ${pct(r.percent)}`),
                resultTable([
                    ["estimate_interval", `${pct(r.interval[0])} to ${pct(r.interval[1])}`],
                    ["the host's base units", r.candidates.join(", ")],
                    [`best by ${term("simulator_exact").label}, exactly`, r.exact_best
                        ? `${r.exact_best.base_unit} at ${pct(r.exact_best.percent)}` +
                          (r.exact_best.agrees ? ", the module's choice too" : "; not the module's choice")
                        : undefined],
                    ...(r.exact_candidates || []).map((c) => [`base unit ${c.base_unit}`, c.live
                        ? `${term("expected_money_change").label} ${signed(c.live.expected_money_change)}, ` +
                          `${term("chance_goal").label} ${pct(c.live.chance_goal)}; ` +
                          `${term("simulator_exact").label} ${exactText(c.exact)}`
                        : `${c.live_note}; ${term("simulator_exact").label} ${exactText(c.exact)}`]),
                ]));
        },
    },
    exact: {
        result(card, r) {
            const entered = r.entered;
            const simulated = r.rows.filter((row) => row.exact);
            const live = r.rows.filter((row) => row.live);
            const chart = el("div", {class: "plot exact-plot"});
            card.result.replaceChildren(
                el("p", {class: "headline"}, `At base unit ${entered.base_unit}: `, named("chance_goal"), " ",
                   el("span", {class: "live-percent", text: entered.live ? pct(entered.live.chance_goal)
                                                                          : entered.live_note}),
                   "; ", named("simulator_exact"), " ",
                   el("span", {class: "exact-percent", text: exactText(entered.exact)})),
                resultTable(r.rows.map((row) => [`base unit ${row.base_unit}${row.offered ? "" : " (entered)"}`,
                    (row.live ? `${term("chance_goal").label} ${pct(row.live.chance_goal)}, ` +
                                `${term("expected_money_change").label} ${signed(row.live.expected_money_change)}; `
                              : `${row.live_note}; `) +
                    `${term("simulator_exact").label} ${exactText(row.exact)}`])),
                chart);
            plot(chart, [
                {x: live.map((row) => row.base_unit), y: live.map((row) => row.live.chance_goal),
                 mode: "lines+markers", name: term("chance_goal").label, line: {color: LIVE_COLOUR}},
                {x: simulated.map((row) => row.base_unit), y: simulated.map((row) => row.exact.percent),
                 mode: "lines+markers", name: term("simulator_exact").label, line: {color: SIMULATOR_COLOUR}},
            ], {showlegend: true, legend: {orientation: "h", y: 1.15}, margin: {l: 50, r: 20, t: 50, b: 40},
                xaxis: {title: {text: "base unit"}}, yaxis: {title: {text: "chance (%)"}}});
        },
    },
    live: {
        create(card, job) {
            card.table = el("p", {class: "table-state"});
            card.numbers = el("div", {class: "numbers"});
            card.curve = el("div", {class: "plot curve", "data-updates": "0", "data-points": "0"},
                            el("p", {class: "hint", text: "The balance curve starts with the first bet."}));
            card.said = el("ul", {class: "said"});
            card.chance = el("p", {class: "hint live-chance"});
            card.ahead = el("p", {class: "live-ahead"});
            card.aheadPoints = [];
            card.aheadDrawn = 0;
            card.body.append(card.chance, card.ahead, card.table, card.numbers, card.curve, card.said);
            if (!job.params.live_stats) {
                card.curve.replaceChildren(el("p", {class: "hint", text:
                    "The live graph is off for this run: its curve, from the records, appears with the report."}));
            }
        },
        update(card, job) {
            if (job.live_exact && !card.chance.textContent) {
                card.chance.replaceChildren(named("chance_goal"), " at this table: ",
                    el("strong", {class: "live-percent", text: exactText(job.live_exact, "chance_goal")}), "; ",
                    named("expected_money_change"), ` ${signed(job.live_exact.expected_money_change)} per run; ` +
                    `${term("simulator_exact").label}: ${exactText(job.simulator_exact)}.`);
            }
            const t = job.table;
            if (t) {
                card.table.replaceChildren(
                    el("span", {class: `phase phase-${t.phase.replace(/\W+/g, "-")}`, text: t.phase}),
                    ` round ${Math.max(t.round, 0)} \u00b7 table time ${t.table_time} \u00b7 `,
                    el("span", {class: "spins", text: `${t.spins} spins played`}),
                    ` \u00b7 money at the table ${money(t.ledger)}` +
                    (job.stake ? ` \u00b7 stake ${money(job.stake)}` : ""));
                for (const n of t.numbers) {
                    const colour = n === 0 ? "green" : RED.has(n) ? "red" : "black";
                    card.numbers.prepend(el("span", {class: `number ${colour}`, text: String(n)}));
                }
                while (card.numbers.childElementCount > 30) card.numbers.lastChild.remove();
            }
            for (const text of job.said) card.said.append(el("li", {text: `host: ${text}`}));
            if (job.curve_cut && !card.curveCut) {
                card.curveCut = true;
                card.said.append(el("li", {class: "hint", text:
                    "The live curve stops here; the whole curve comes from the record with the report."}));
            }
            if (job.ahead) card.aheadPoints.push(...job.ahead);
            if ("ahead_now" in job) aheadText(card, job.ahead_now);
            if (job.points.length) {
                const x = job.points.map((p) => p[0]);
                const y = job.points.map((p) => p[1]);
                if (!card.plotted) {
                    card.plotted = true;
                    card.curve.replaceChildren();
                    // The money ahead: its 5-95 % band and its expected value at the end, after each spin.
                    const band = {mode: "lines", line: {width: 0, color: AHEAD_COLOUR}, hoverinfo: "skip",
                                  showlegend: false, x: [], y: []};
                    plot(card.curve, [
                        {x, y, mode: "lines", name: "balance", line: {width: 2}},
                        {x: [0], y: [job.params.initial_balance], mode: "markers", name: "start", hoverinfo: "y"},
                        Object.assign({name: "5 % of runs end below"}, band),
                        Object.assign({name: "money ahead, 5-95 %", fill: "tonexty", fillcolor: AHEAD_FILL,
                                       showlegend: true}, band),
                        {x: [], y: [], mode: "lines", name: "money expected at the end",
                         line: {color: AHEAD_COLOUR, dash: "dot", width: 1.5}},
                    ], {showlegend: true, legend: {orientation: "h", y: -0.3},
                        margin: {l: 50, r: 20, t: 20, b: 80},
                        xaxis: {title: {text: "spin"}}, yaxis: {title: {text: "balance"}}});
                } else {
                    Plotly.extendTraces(card.curve, {x: [x], y: [y]}, [0]);
                }
                card.curve.dataset.updates = String(Number(card.curve.dataset.updates) + 1);
                card.curve.dataset.points = String(Number(card.curve.dataset.points) + x.length);
                card.curve.dataset.last = String(y[y.length - 1]);
            }
            if (card.plotted && card.aheadDrawn < card.aheadPoints.length) {
                const fresh = card.aheadPoints.slice(card.aheadDrawn).filter((a) => a[3] !== null);
                card.aheadDrawn = card.aheadPoints.length;
                if (fresh.length) {
                    const xs = fresh.map((a) => a[0]);
                    Plotly.extendTraces(card.curve, {x: [xs, xs, xs], y: [fresh.map((a) => a[3]),
                        fresh.map((a) => a[4]), fresh.map((a) => a[2])]}, [2, 3, 4]);
                }
                card.curve.dataset.ahead = String(card.aheadDrawn);
            }
        },
        result(card, r) {
            const rec = r.record;
            const change = r.host_ledger - rec.initial_balance;
            const left = r.left;
            card.node.dataset.outcome = change < 0 ? "down" : "up";
            card.state.textContent = rec.result;  // the badge says what the report says
            const why = [];
            if (left) {
                why.push(`The run ended with ${money(left.staked)} still on the table: the strategy counts it as ` +
                         `lost, and the table spun it (${left.number}) and paid ${money(left.paid)} for it.`);
            }
            if (rec.result === "Lost" && r.host_ledger > 0) {
                why.push(`"Lost" means the run stopped because its next stake would have broken the loss limit ` +
                         `of ${money(card.params.max_loss)}; ` +
                         `the money left stays yours: ${money(r.host_ledger)} at the table.`);
            }
            card.result.replaceChildren(
                el("p", {class: "headline"}, "Run ", el("span", {class: "label", text: rec.result}), " \u00b7 ",
                   named("expected_money_change", "span", "money change at the table"), " ",
                   el("span", {class: `money-change ${change < 0 ? "down" : "up"}`, text: signed(change)})),
                ...(why.length ? [el("p", {class: "why", text: why.join(" ")})] : []),
                resultTable([
                    ["record", r.run_id === null ? undefined : `#${r.run_id}`],
                    ["date", rec.date], ["casino", rec.casino], ["strategy", rec.strategy],
                    ["base unit", rec.base_unit], ["initial balance", money(rec.initial_balance)],
                    ["goal", money(rec.goal)],
                    ["host_ledger", money(r.host_ledger)],
                    ["final_balance", money(rec.balance)],
                    ["expected_stake_left", left ? money(left.staked) : "none"],
                    ["left_paid", left ? money(left.paid) : undefined],
                    ["table time", rec.total_time], ["spins", r.spins],
                    ["e-mail", r.email],
                ]));
            card.result.classList.add("report");
            card.result.dataset.spins = String(r.spins);
            card.result.dataset.balance = String(rec.balance);
            card.result.dataset.runId = String(r.run_id);
            if ((!card.plotted || card.curveCut) && r.run_id !== null) showRun(r.run_id, card.curve);
            loadRuns();
        },
    },
    outcomes: {
        result(card, r) {
            const {live, simulator} = r;
            const start = card.params.initial_balance;
            const chart = el("div", {class: "plot outcomes-plot"});
            card.result.replaceChildren(
                el("p", {class: "headline"}, "Per run on average: ", named("expected_money_change"), " ",
                   el("span", {class: "money-change", text: signed(live.expected_money_change)}), "; ",
                   named("chance_goal"), " ", el("span", {class: "live-percent", text: pct(live.chance_goal)})),
                resultTable([
                    ["chance_down", pct(live.chance_down)],
                    ["chance_loss_limit", pct(live.chance_loss_limit)],
                    ["expected_staked", money(live.expected_staked)],
                    ["expected_stake_left", money(live.expected_stake_left)],
                    ["expected_profit", profitText(live)],
                    ["live_chances", Object.entries(live.chances).map(([label, c]) => `${label} ${pct(c)}`).join(", ")],
                    ["simulator_exact", exactText(simulator)],
                    ["simulator_profit", profitText(simulator)],
                ]),
                chart);
            const bars = (result, name, colour) => ({type: "bar", name, marker: {color: colour},
                x: result.balances.map((b) => b[0]), y: result.balances.map((b) => 100 * b[1])});
            // The mean final balance of each: the initial balance plus its expected profit.
            const mean = (result, colour) => ({type: "line", xref: "x", yref: "paper", y0: 0, y1: 1,
                x0: start + result.expected_profit, x1: start + result.expected_profit,
                line: {color: colour, dash: "dash", width: 2}});
            plot(chart, [bars(live, "live at the table", LIVE_COLOUR), bars(simulator, "simulator", SIMULATOR_COLOUR)], {
                barmode: "group", showlegend: true, legend: {orientation: "h", y: 1.15},
                margin: {l: 50, r: 20, t: 50, b: 40},
                xaxis: {title: {text: term("final_balance").label}}, yaxis: {title: {text: "chance (%)"}},
                shapes: [mean(live, LIVE_COLOUR), mean(simulator, SIMULATOR_COLOUR)],
                annotations: [{xref: "x", yref: "paper", y: 1, x: start + live.expected_profit, showarrow: false,
                               text: `${term("expected_profit").label} ${profitText(live)}`, yanchor: "bottom"}],
            });
            chart.dataset.bars = String(live.balances.length);
            chart.dataset.mean = String(start + live.expected_profit);
        },
    },
};

// Where the run stands after its latest spin, and what it can still expect from there.
function aheadText(card, now) {
    if (!now) {
        card.ahead.textContent = card.aheadPoints.length
            ? "The run went where the analysis does not follow it; no more chances for it."
            : "";
        return;
    }
    const where = now.ended ? "The run has ended: "
        : `After ${now.spins} ${now.spins === 1 ? "spin" : "spins"} (balance ${money(now.balance)}, ` +
          `step ${now.step}, ${now.phase}): `;
    const band = now.low === null ? "" : ` (5\u201395 %: ${money(now.low)} to ${money(now.high)})`;
    card.ahead.replaceChildren(where, named("chance_goal"), " ",
        el("strong", {class: "ahead-chance", text: pct(now.chance_goal, 1)}), "; ",
        named("expected_money_at_end"), " ",
        el("strong", {class: "ahead-money", text: money(now.expected_money)}), band);
    card.ahead.dataset.spins = String(now.spins);
    card.ahead.dataset.chance = String(now.chance_goal);
}

function profitText(result) {
    if (result.resolved) return (result.expected_profit >= 0 ? "+" : "") + result.expected_profit.toFixed(2);
    return `at least ${result.profit_low.toFixed(2)} (${result.note})`;
}

function makeCard(job) {
    const panel = $(`panel-${job.kind}`);
    panel.hidden = false;
    const node = el("article", {class: "job", "data-job-id": String(job.id), "data-kind": job.kind});
    const card = {node, plotted: false, params: job.params};
    card.state = el("span", {class: "job-state", text: job.state});
    card.stop = el("button", {type: "button", class: "stop", text: "Stop"});
    card.stop.addEventListener("click", async () => {
        card.stop.disabled = true;
        const {status, data} = await api(`api/jobs/${job.id}/stop`, {});
        if (status !== 200) {
            card.message.textContent = data.error;
            card.stop.disabled = false;
        }
    });
    if (!job.stoppable) card.stop.hidden = true;
    card.progress = el("progress", {max: "1"});
    card.progressText = el("span", {class: "progress-text"});
    card.body = el("div", {class: "job-body"});
    card.message = el("p", {class: "message"});
    card.result = el("div", {class: "result"});
    node.append(el("header", {}, el("strong", {text: `#${job.id}`}), " ", jobTitle(job), " ", card.state,
                   card.stop),
                el("div", {class: "progress-row"}, card.progress, card.progressText),
                card.body, card.message, card.result);
    if (job.kind === "live") card.progress.hidden = true;
    panel.querySelector(".jobs").prepend(node);
    (PANELS[job.kind].create || (() => {}))(card, job);
    return card;
}

function update(card, job) {
    // The badge says the job's state; a live run's report then puts its own label there.
    card.state.textContent = job.state;
    card.node.dataset.state = job.state;
    const {done, total} = job.progress;
    if (total) { card.progress.max = total; card.progress.value = done; }
    card.progressText.textContent = job.state === "running" ? progressText(job) : "";
    if (PANELS[job.kind].update) PANELS[job.kind].update(card, job);
    if (job.state !== "running") {
        card.stop.hidden = true;
        card.progress.hidden = true;
        // A failed live run may still have its report (recorded, its e-mail not sent).
        if (job.result) PANELS[job.kind].result(card, job.result);
        if (job.note) card.message.textContent = job.note;
        if (job.state === "failed") card.message.textContent = `Failed: ${job.error}`;
        card.message.className = `message ${job.state}`;
    }
}

const attached = new Set();

function attach(job) {
    if (attached.has(job.id)) return;
    attached.add(job.id);
    const card = makeCard(job);
    const source = new EventSource(`api/jobs/${job.id}/events`);
    source.addEventListener("job", (event) => {
        if (card.lost) { card.lost = false; card.message.textContent = ""; }
        update(card, JSON.parse(event.data));
    });
    source.addEventListener("end", () => source.close());
    // The browser reconnects by itself and is then sent only what it missed.
    source.addEventListener("error", () => {
        if (card.node.dataset.state !== "running") return;
        card.lost = true;
        card.message.textContent = "Lost contact with the server; trying again\u2026";
    });
}

// --- past runs --------------------------------------------------------------

// The names of the columns of past runs, as the table's head gives them, for its narrow layout.
const RUN_COLUMNS = ["#", "date", "casino", "table", "base unit", "balance", "goal", "final", "result", "time"];

async function loadRuns() {
    const {status, data} = await api("api/runs");
    if (status !== 200) return;
    // The money at the table is the player's result; the strategy's own record comes last.
    const cells = ["id", "date", "casino", "table_name", "base_unit", "initial_balance", "goal", "money_final",
                   "money_result", "total_time", "result"];
    if (!data.length) {
        $("runs").tBodies[0].replaceChildren(el("tr", {}, el("td", {colspan: String(cells.length), class: "hint",
            text: "No runs recorded yet: a live run that ends with its report appears here."})));
        return;
    }
    $("runs").tBodies[0].replaceChildren(...data.map((run) => {
        const row = el("tr", {"data-run-id": String(run.id), tabindex: "0"},
            ...cells.map((k, i) => el("td", {text: run[k] === null ? "" : String(run[k]),
                                             "data-label": RUN_COLUMNS[i]})));
        row.addEventListener("click", () => showRun(run.id));
        row.addEventListener("keydown", (event) => { if (event.key === "Enter") showRun(run.id); });
        return row;
    }));
}

async function showRun(id, node = $("run-curve")) {
    const {status, data} = await api(`api/runs/${id}`);
    node.hidden = false;
    if (status !== 200) {
        node.textContent = data.error;
        return;
    }
    node.textContent = "";
    node.dataset.runId = String(id);
    plot(node, [{x: data.spins, y: data.balances, mode: "lines", name: `run ${id}`}],
         {xaxis: {title: {text: `spin (run #${id}: ${data.result})`}}, yaxis: {title: {text: "balance"}}});
}

// --- start ------------------------------------------------------------------

document.addEventListener("DOMContentLoaded", async () => {
    const form = $("session-form");
    form.addEventListener("submit", (event) => { event.preventDefault(); startJob("live"); });
    for (const button of document.querySelectorAll(".actions button[type=button]")) {
        button.addEventListener("click", () => startJob(button.dataset.job));
    }
    $("casino").addEventListener("change", pickCasino);
    $("table").addEventListener("change", pickTable);
    $("currency").addEventListener("change", pickCurrency);
    $("strategy").addEventListener("change", strategyChosen);
    explainTerms();
    // The answer follows the amounts and the table as they change.
    for (const id of ["initial-balance", "goal", "max-loss", "goals", "max-losses", "evening", "bankroll", "target"]) {
        $(id).addEventListener("input", askAnswerSoon);
    }
    for (const id of ["casino", "table", "currency"]) $(id).addEventListener("change", askAnswerSoon);

    const {data} = await api("api/catalogue");
    catalogue = data;
    fillSelect($("casino"), [...new Set(catalogue.tables.map((t) => t.casino))]);
    pickCasino();
    if (catalogue.menu.includes("Zarvell")) $("strategy").value = "Zarvell";
    strategyChosen();
    document.body.dataset.ready = "true";
    refreshAnswer();

    // Jobs go on without a tab: pick up those still running (or just ended).
    const jobs = await api("api/jobs");
    for (const job of jobs.data) if (job.state === "running") attach(job);
    loadRuns();
});
