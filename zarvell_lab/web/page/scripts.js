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
};
const PLOT_CONFIG = {displaylogo: false, responsive: true};
const LIVE_COLOUR = "#d62728";  // live play and the simulator, as the lab's own plots draw them
const SIMULATOR_COLOUR = "#1f77b4";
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
const pct = (v, digits = 2) => `${v.toFixed(digits)} %`;

async function api(path, body) {
    const init = body === undefined ? {} : {
        method: "POST",
        headers: {"Content-Type": "application/json", "X-Zarvell-Token": TOKEN},
        body: JSON.stringify(body),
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

// --- the session form -------------------------------------------------------

let catalogue = {tables: [], menu: []};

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
          `maximum ${table.max_bets[6]} on red, ${table.max_bets[5]} on a dozen` +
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
    } else if (!usable) {
        say(`${strategy} is not installed in the reference host; choose Zarvell.`, "error");
    } else {
        say("");
    }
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
    };
    return Object.fromEntries(FIELDS[kind].map((k) => [k, values[k]]));
}

function showProblems(problems) {
    for (const span of document.querySelectorAll(".problem")) span.textContent = "";
    for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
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
function resultTable(rows) {
    return el("table", {class: "fields"}, ...rows.filter((r) => r[1] !== undefined && r[1] !== null)
        .map(([label, value, cls]) => el("tr", {}, el("th", {text: label}),
                                           el("td", {text: String(value), class: cls || ""}))));
}

function exactText(exact) {
    if (!exact) return "not eligible";
    return exact.resolved ? pct(exact.percent, 4) : `${pct(exact.low, 4)} to ${pct(exact.high, 4)} (${exact.note})`;
}

// Each kind of job fills its card's result area; a new kind adds an entry here.
const PANELS = {
    estimate: {
        result(card, r) {
            const consistency = r.consistency ? `exact value ${r.consistency.inside ? "inside" : "outside"} ` +
                `the 95 % interval (p = ${r.consistency.p_value.toPrecision(3)})` : undefined;
            card.result.replaceChildren(
                el("p", {class: "headline"}, el("span", {class: "percent", text: pct(r.percent)}),
                   " of runs reach the goal"),
                resultTable([
                    ["95 % interval", `${pct(r.interval[0])} to ${pct(r.interval[1])}`, "interval"],
                    ["simulated runs", r.runs],
                    ["exact probability", exactText(r.exact)],
                    ["estimate vs exact", consistency],
                    ["mean spins per run", r.exact ? r.exact.expected_spins.toFixed(1) : undefined],
                ]));
        },
    },
    search: {
        result(card, r) {
            card.result.replaceChildren(
                el("p", {class: "headline"}, "Best base unit ",
                   el("span", {class: "best", text: money(r.base_unit)}), ` at ${pct(r.percent)}`),
                resultTable([
                    ["95 % interval", `${pct(r.interval[0])} to ${pct(r.interval[1])}`],
                    ["candidates", r.candidates.join(", ")],
                    ["exact best", r.exact_best ? `${r.exact_best.base_unit} at ${pct(r.exact_best.percent, 4)}` +
                        (r.exact_best.agrees ? ", the search's choice too" : "; not the search's choice")
                        : undefined],
                    ...(r.exact_candidates || []).map((c) => [`exact at ${c.base_unit}`, exactText(c.exact)]),
                ]));
        },
    },
    exact: {
        result(card, r) {
            const rows = r.rows.filter((row) => row.exact);
            const chart = el("div", {class: "plot exact-plot"});
            card.result.replaceChildren(
                el("p", {class: "headline"}, `At base unit ${r.entered.base_unit}: `,
                   el("span", {class: "exact-percent", text: exactText(r.entered.exact)})),
                resultTable([
                    ["mean spins per run", r.entered.exact ? r.entered.exact.expected_spins.toFixed(1) : undefined],
                    ["states of the chain", r.entered.exact ? r.entered.exact.states : undefined],
                    ...r.rows.map((row) => [`base unit ${row.base_unit}${row.offered ? "" : " (entered)"}`,
                        exactText(row.exact)]),
                ]),
                chart);
            plot(chart, [{x: rows.map((row) => row.base_unit), y: rows.map((row) => row.exact.percent),
                mode: "lines+markers", name: "exact"}],
                {xaxis: {title: {text: "base unit"}}, yaxis: {title: {text: "win probability (%)"}}});
        },
    },
    live: {
        create(card, job) {
            card.table = el("p", {class: "table-state"});
            card.numbers = el("div", {class: "numbers"});
            card.curve = el("div", {class: "plot curve", "data-updates": "0", "data-points": "0"},
                            el("p", {class: "hint", text: "The balance curve starts with the first bet."}));
            card.said = el("ul", {class: "said"});
            card.chance = el("p", {class: "hint simulator-exact"});
            card.body.append(card.chance, card.table, card.numbers, card.curve, card.said);
            if (!job.params.live_stats) {
                card.curve.replaceChildren(el("p", {class: "hint", text:
                    "The live graph is off for this run: its curve, from the records, appears with the report."}));
            }
        },
        update(card, job) {
            if (job.simulator_exact && !card.chance.textContent) {
                card.chance.textContent = `The simulator's exact chance of reaching the goal with these amounts: ` +
                    `${exactText(job.simulator_exact)} (live play adds the table's limits and its zero rule).`;
            }
            const t = job.table;
            if (t) {
                card.table.replaceChildren(
                    el("span", {class: `phase phase-${t.phase.replace(/\W+/g, "-")}`, text: t.phase}),
                    ` round ${Math.max(t.round, 0)} \u00b7 table time ${t.table_time} \u00b7 ` +
                    `${t.spins} spins \u00b7 table ledger ${money(t.ledger)}` +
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
            if (job.points.length) {
                const x = job.points.map((p) => p[0]);
                const y = job.points.map((p) => p[1]);
                if (!card.plotted) {
                    card.plotted = true;
                    card.curve.replaceChildren();
                    plot(card.curve, [
                        {x, y, mode: "lines", name: "balance", line: {width: 2}},
                        {x: [0], y: [job.params.initial_balance], mode: "markers", name: "start", hoverinfo: "y"},
                    ], {xaxis: {title: {text: "spin"}}, yaxis: {title: {text: "balance"}}});
                } else {
                    Plotly.extendTraces(card.curve, {x: [x], y: [y]}, [0]);
                }
                card.curve.dataset.updates = String(Number(card.curve.dataset.updates) + 1);
                card.curve.dataset.points = String(Number(card.curve.dataset.points) + x.length);
                card.curve.dataset.last = String(y[y.length - 1]);
            }
        },
        result(card, r) {
            const rec = r.record;
            card.result.replaceChildren(
                el("p", {class: "headline"}, "Run ", el("span", {class: "label", text: rec.result}),
                   ` \u00b7 final balance ${money(rec.balance)}`),
                resultTable([
                    ["record", r.run_id === null ? undefined : `#${r.run_id}`],
                    ["date", rec.date], ["casino", rec.casino], ["strategy", rec.strategy],
                    ["base unit", rec.base_unit], ["initial balance", money(rec.initial_balance)],
                    ["goal", money(rec.goal)], ["final balance", money(rec.balance)],
                    ["table time", rec.total_time], ["spins played", r.spins],
                    ["table ledger", money(r.host_ledger)], ["e-mail", r.email],
                ]));
            card.result.classList.add("report");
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
                el("p", {class: "headline"}, "Live at the table: ",
                   el("span", {class: "live-percent", text: exactText(live)}), " of runs win; expected profit ",
                   el("span", {class: "expected-profit", text: profitText(live)})),
                resultTable([
                    ...Object.entries(live.chances).map(([label, chance]) => [`live: ${label}`, pct(chance, 4)]),
                    ["live: mean stake left on the table", money(live.expected_stake_left)],
                    ["live: mean spins per run", live.expected_spins.toFixed(1)],
                    ["simulator: exact probability", exactText(simulator)],
                    ["simulator: expected profit", profitText(simulator)],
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
                xaxis: {title: {text: "final balance"}}, yaxis: {title: {text: "chance (%)"}},
                shapes: [mean(live, LIVE_COLOUR), mean(simulator, SIMULATOR_COLOUR)],
                annotations: [{xref: "x", yref: "paper", y: 1, x: start + live.expected_profit, showarrow: false,
                               text: `expected profit ${profitText(live)}`, yanchor: "bottom"}],
            });
            chart.dataset.bars = String(live.balances.length);
            chart.dataset.mean = String(start + live.expected_profit);
        },
    },
};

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

async function loadRuns() {
    const {status, data} = await api("api/runs");
    if (status !== 200) return;
    const cells = ["id", "date", "casino", "table_name", "base_unit", "initial_balance", "goal", "balance",
                   "result", "total_time"];
    if (!data.length) {
        $("runs").tBodies[0].replaceChildren(el("tr", {}, el("td", {colspan: String(cells.length), class: "hint",
            text: "No runs recorded yet: a live run that ends with its report appears here."})));
        return;
    }
    $("runs").tBodies[0].replaceChildren(...data.map((run) => {
        const row = el("tr", {"data-run-id": String(run.id), tabindex: "0"},
            ...cells.map((k) => el("td", {text: run[k] === null ? "" : String(run[k])})));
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

    const {data} = await api("api/catalogue");
    catalogue = data;
    fillSelect($("casino"), [...new Set(catalogue.tables.map((t) => t.casino))]);
    pickCasino();
    if (catalogue.menu.includes("Zarvell")) $("strategy").value = "Zarvell";
    strategyChosen();
    document.body.dataset.ready = "true";

    // Jobs go on without a tab: pick up those still running (or just ended).
    const jobs = await api("api/jobs");
    for (const job of jobs.data) if (job.state === "running") attach(job);
    loadRuns();
});
