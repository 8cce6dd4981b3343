// Sample host interface: reads the session form and shows what would be started.
"use strict";

document.addEventListener("DOMContentLoaded", () => {
    const form = document.getElementById("session-form");
    const status = document.getElementById("status");
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        const data = new FormData(form);
        const strategy = data.get("strategy");
        const stake = Number(data.get("base_unit")).toFixed(2);
        status.textContent = `Starting ${strategy} with a base unit of ${stake}.`;
    });
});
