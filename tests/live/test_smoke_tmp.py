from conftest import Script, run_extension, run_reference

def test_smoke():
    s = Script(can_bet=[True, False, True], closed=[True, False, True], results=[1, 3, 14, 7])
    a = run_extension(s)
    b = run_reference(s)
    print(a.error, b.error)
    for x, y in zip(a.log, b.log):
        print(x.key() == y.key(), x.name, x.args)
    assert a.key() == b.key()
