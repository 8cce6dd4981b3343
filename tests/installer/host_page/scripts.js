// Lists what the strategy menu offers, as value=label pairs in menu order.
const menu = document.getElementById("strategy");
document.getElementById("offered").textContent =
    Array.from(menu.options, (option) => `${option.value}=${option.text}`).join(",");
