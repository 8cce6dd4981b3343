"""`zarvell-lab serve`: the reference host's own page, a local web app.

The page is a host page in the shape the installer edits; its strategy menu
is the one the real installer left in it. Jobs (estimate, base-unit search,
exact analysis, live run) run in worker threads (`jobs`); the page follows
them through an event stream (`app`). A new kind of result takes a Job class
in `jobs`, its fields in `forms.FIELDS`, and a panel renderer in the page's
scripts.js (`PANELS`).
"""
