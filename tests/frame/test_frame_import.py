"""Import, namespace and name resolution of the strategy module, each in a
fresh interpreter: the module can only be set up once per process."""

import pytest


def test_namespace_order_and_function_objects(python):
    out = python("""
        import Zarvell, datetime, random, time, builtins
        names = list(vars(Zarvell))
        print(names[names.index("__builtins__"):])
        assert Zarvell.__builtins__ is builtins
        assert Zarvell.datetime is datetime.datetime and Zarvell.random is random and Zarvell.time is time
        assert Zarvell.__test__ == {} and type(Zarvell.__test__) is dict
        for name in ("Zarvell_Strategy", "Zarvell_Simulator", "Zarvell_Percentage", "Zarvell_Optimal_Base_Unit"):
            f = getattr(Zarvell, name)
            assert (f.__name__, f.__qualname__, f.__module__, f.__doc__) == (name, name, "Zarvell", None), name
    """).stdout
    assert out.strip() == str([
        "__builtins__", "Corvane", "time", "datetime", "random", "Plotvane",
        "Zarvell_Strategy", "Zarvell_Simulator", "Zarvell_Percentage", "Zarvell_Optimal_Base_Unit",
        "__test__",
    ])


def test_a_second_import_gives_the_same_module_and_functions(python):
    python("""
        import Zarvell
        first, simulator = Zarvell, Zarvell.Zarvell_Simulator
        del sys.modules["Zarvell"]
        import Zarvell
        assert Zarvell is first and Zarvell.Zarvell_Simulator is simulator
        import importlib.util
        spec = importlib.util.find_spec("Zarvell")
        again = importlib.util.module_from_spec(spec)
        assert again is first
    """)


def test_a_second_interpreter_is_refused(python):
    out = python("""
        import Zarvell, _testcapi
        _testcapi.run_in_subinterp(
            f"import sys; sys.path[:0] = {sys.path[:1]!r}\\n"
            "try:\\n    import Zarvell\\nexcept ImportError as error:\\n    print(error, end='')\\n"
        )
    """).stdout
    assert out == "Interpreter change detected - this module can only be loaded into one interpreter per process."


def test_a_missing_host_fails_the_import_cleanly_and_a_later_import_works(python):
    python("""
        corvane = sys.path.pop(0)
        try:
            import Zarvell
        except ModuleNotFoundError as error:
            assert error.name == "Corvane"
            import traceback
            assert "init Zarvell" in "".join(traceback.format_exception(error))
        else:
            raise AssertionError("imported without Corvane")
        assert "Zarvell" not in sys.modules
        sys.path.insert(0, corvane)
        import Zarvell
        assert callable(Zarvell.Zarvell_Simulator)
    """)


def test_built_ins_are_fixed_at_import_and_modules_resolved_at_use(python):
    python("""
        import builtins, random, Zarvell
        real_round = builtins.round
        builtins.round = Zarvell.round = lambda *a: 1 / 0
        builtins.print = Zarvell.print = lambda *a: 1 / 0
        assert Zarvell.Zarvell_Simulator(1, 100, 0, 50) == "yes"
        builtins.round = real_round

        class Zeros:
            def choice(self, numbers):
                return 0
        Zarvell.random = Zeros()
        asked = []
        class Host:
            def fibonacci(self, step):
                asked.append(step)
                return 1
        Zarvell.Corvane = Host()
        assert Zarvell.Zarvell_Simulator(1, 100, 10, 3) == "no"
        assert asked == [0, 1, 2, 3]

        del Zarvell.Corvane
        try:
            Zarvell.Zarvell_Simulator(1, 100, 10, 3)
        except NameError as error:
            assert str(error) == "name 'Corvane' is not defined"
        else:
            raise AssertionError("no NameError")
        builtins.Corvane = Host()   # the built-in module is the second place to look
        assert Zarvell.Zarvell_Simulator(1, 100, 10, 3) == "no"
    """)


@pytest.mark.parametrize("builtin", ["round", "range", "max"])
def test_an_import_that_failed_on_a_built_in_is_set_up_again_whole(python, builtin):
    python(f"""
        import builtins
        from decimal import Decimal
        import Corvane
        Corvane.get_base_units = lambda casino, table, currency: [Decimal("0.5"), 1]
        saved = builtins.{builtin}
        del builtins.{builtin}
        try:
            import Zarvell
        except NameError as error:
            assert str(error) == "name '{builtin}' is not defined"
        else:
            raise AssertionError("imported without {builtin}")
        assert "Zarvell" not in sys.modules
        builtins.{builtin} = saved
        import Zarvell
        # Each built-in at work: round on Decimal amounts, range for the
        # wheel, max over the candidates' estimates.
        assert Zarvell.Zarvell_Simulator(Decimal("1.005"), Decimal("100"), 0, 50) == "yes"
        best, estimate = Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50)
        assert best in (Decimal("0.5"), 1) and 0.0 < estimate <= 100.0
        assert Zarvell.Zarvell_Percentage(Decimal("0.375"), Decimal("100.004"), 5, 50) > 0.0
    """)
