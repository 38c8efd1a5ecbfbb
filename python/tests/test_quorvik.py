"""The Python module over a small program whose every step is worked out by
hand (the words checked with avr-objdump): records and their fields, state,
snapshots, runs and the errors a script can make."""
import os
import signal
import tempfile
import threading
import time
import unittest

import quorvik

# ldi r17,0x9f / out 0x3d,r17 / ldi r26,0x60 / ldi r27,0x00 / ldi r16,0x5a /
# st X+,r16 / rcall .+0 / sleep
PROGRAM = [0xE91F, 0xBF1D, 0xE6A0, 0xE0B0, 0xE50A, 0x930D, 0xD000, 0x9588]


def loaded(**options):
    m = quorvik.Machine(**options)
    m.load_words(PROGRAM)
    return m


class Records(unittest.TestCase):
    def test_every_step_of_the_program(self):
        m = loaded()
        recs = [m.step() for _ in PROGRAM]
        # (pc, opcode, next_pc, sp after, traced register writes, stores)
        want = [
            (0, 0xE91F, 1, 0x0000, [(17, 0x9F)], []),
            (1, 0xBF1D, 2, 0x009F, [], []),
            (2, 0xE6A0, 3, 0x009F, [(26, 0x60)], []),
            (3, 0xE0B0, 4, 0x009F, [(27, 0x00)], []),
            (4, 0xE50A, 5, 0x009F, [(16, 0x5A)], []),
            (5, 0x930D, 6, 0x009F, [], [(0x060, 0x5A)]),
            (6, 0xD000, 7, 0x009D, [], [(0x09F, 0x07), (0x09E, 0x00)]),
            (7, 0x9588, 8, 0x009D, [], []),
        ]
        for i, (rec, w) in enumerate(zip(recs, want)):
            with self.subTest(step=i):
                self.assertEqual(rec.index, i)
                self.assertEqual((rec.pc, rec.opcode, rec.next_pc, rec.sp, rec.reg_writes(), rec.stores), w)
                self.assertEqual(rec.sreg, 0)
        self.assertEqual([r.sleep for r in recs], [False] * 7 + [True])

    def test_quiet_pointer_update_is_an_event_the_trace_leaves_out(self):
        m = loaded()
        for _ in range(5):
            m.step()
        rec = m.step()  # st X+, r16
        self.assertEqual(rec.reg_writes(), [])
        self.assertEqual(rec.reg_writes(with_quiet=True), [(26, 0x61), (27, 0x00)])
        quiet = [e for e in rec.events if e.kind == quorvik.EV_REG]
        self.assertTrue(all(e.quiet for e in quiet))
        self.assertEqual(quorvik.format(rec), "S mem[0060] = 5a : PC 0005 FLAGS 00 SP 009f\n")

    def test_format_gives_the_cli_lines(self):
        m = loaded()
        self.assertEqual(quorvik.format(m.step()), "L r17 = 9f : PC 0000 FLAGS 00 SP 0000\n")
        for _ in range(5):
            m.step()
        # The second byte a call pushes is stamped PC + 1.
        self.assertEqual(quorvik.format(m.step()),
                         "S mem[009f] = 07 : PC 0006 FLAGS 00 SP 009e\n"
                         "S mem[009e] = 00 : PC 0007 FLAGS 00 SP 009d\n")

    def test_undefined_combination_is_a_record_not_an_exception(self):
        m = quorvik.Machine()
        m.load_words([0x91AD])  # ld r26, X+
        rec = m.step()
        self.assertTrue(rec.undefined)
        self.assertEqual((rec.pc, rec.next_pc, rec.events), (0, 0, []))
        self.assertEqual(m.pc, 0)

    def test_disassemble(self):
        self.assertEqual(quorvik.disassemble(0xE91F), "ldi r17, 0x9f")
        with self.assertRaises(ValueError):
            quorvik.disassemble(0x10000)


class State(unittest.TestCase):
    def test_registers_fold_and_memory_views(self):
        m = loaded()
        m.run(6)
        self.assertEqual(m.reg(17), 0x9F)
        self.assertEqual(m.reg(1), 0x9F)  # number 1 names r17
        m.set_reg(5, 0x12)
        self.assertEqual(m.reg(21), 0x12)
        self.assertEqual(m.regs[5], 0x12)
        self.assertEqual(m.peek_ram(0x60), 0x5A)
        self.assertEqual(m.peek_data(0x0860), 0x5A)  # RAM alias
        self.assertEqual(m.peek_data(0x4000), 0x1F)  # window: low byte of word 0
        self.assertEqual(m.peek_data(0x4001), 0xE9)
        self.assertEqual(m.ram[0x60], 0x5A)
        self.assertEqual((m.pc, m.sp, m.steps), (6, 0x9F, 6))
        self.assertEqual(m.io(0x32), 0x80)  # status byte at power-on

    def test_core_id_option(self):
        self.assertEqual(loaded(core_id=True).io(0x32), 0x81)

    def test_out_of_range_arguments(self):
        m = loaded()
        for call in (lambda: m.set_reg(32, 0), lambda: m.set_reg(16, 256), lambda: m.load_words([0x10000]),
                     lambda: m.io(0x40)):
            with self.assertRaises(ValueError):
                call()
        with self.assertRaises(quorvik.Error):
            m.peek_program(8192)


class Snapshots(unittest.TestCase):
    def test_restore_replays_the_same_steps(self):
        m = loaded()
        m.run(5)
        snap = m.save()
        first = [(r.pc, r.stores, r.sp) for r in m.records(10)]
        m.restore(snap)
        again = [(r.pc, r.stores, r.sp) for r in m.records(10)]
        self.assertEqual(first, again)
        self.assertEqual(len(first), 3)  # st, rcall, sleep

    def test_clone_is_independent(self):
        m = loaded()
        m.run(1)
        c = m.clone()
        c.set_reg(17, 0)
        c.run(10)
        self.assertEqual(m.reg(17), 0x9F)
        self.assertEqual(m.pc, 1)

    def test_damaged_snapshot_is_refused(self):
        m = loaded()
        snap = bytearray(m.save())
        snap[len(snap) // 2] ^= 0xFF
        with self.assertRaises(quorvik.Error):
            m.restore(bytes(snap))
        with self.assertRaises(quorvik.Error):
            m.restore(b"short")
        m.restore(memoryview(m.save()))  # any bytes-like object
        with self.assertRaises(TypeError):
            m.restore("not bytes")


class Runs(unittest.TestCase):
    def test_run_ends_at_sleep(self):
        self.assertEqual(loaded().run(100), (8, "sleep"))
        self.assertEqual(loaded().run(3), (3, "steps"))

    def test_records_across_batches(self):
        m = quorvik.Machine()
        m.load_words([0xCFFF])  # rjmp .-2: itself, forever
        recs = m.records(10000)
        self.assertEqual([r.index for r in recs], list(range(10000)))
        self.assertTrue(all(r.pc == 0 and r.next_pc == 0 for r in recs))

    def test_callback_stops_the_run(self):
        m = loaded()
        seen = []
        done = m.run(100, lambda r: seen.append(r.pc) or r.pc == 4)
        self.assertEqual(done, (5, "stopped"))
        self.assertEqual(seen, [0, 1, 2, 3, 4])

    def test_callback_answer_counts_by_its_truth(self):
        for answer, want in ((1, (1, "stopped")), ("yes", (1, "stopped")), ([], (3, "steps")), (None, (3, "steps"))):
            with self.subTest(answer=answer):
                self.assertEqual(loaded().run(3, lambda r: answer), want)

    def test_callback_may_read_but_not_change_the_machine(self):
        m = loaded()
        changes = {"load_words": lambda: m.load_words(PROGRAM), "step": lambda: m.step(), "run": lambda: m.run(1),
                   "set_reg": lambda: m.set_reg(16, 0), "poke_ram": lambda: m.poke_ram(0x60, 1),
                   "restore": lambda: m.restore(m.save()), "reset": lambda: m.reset()}
        for name, change in changes.items():
            with self.subTest(change=name):
                with self.assertRaisesRegex(quorvik.Error, "busy"):
                    m.run(1, lambda r: change())
        # Each refused callback's run made its one step and nothing else:
        # seven steps of PROGRAM, r16 still 0x5a, RAM 0x60 untouched.
        self.assertEqual((m.steps, m.pc, m.reg(16), m.peek_ram(0x60)), (7, 7, 0x5A, 0x5A))
        seen = []
        self.assertEqual(m.run(1, lambda r: seen.append((m.steps, m.clone().pc))), (1, "sleep"))
        self.assertEqual(seen, [(8, 8)])  # reading, cloning included, is allowed

    def test_exception_in_callback_reaches_the_caller(self):
        m = loaded()
        with self.assertRaises(ZeroDivisionError):
            m.run(100, lambda r: r.index == 2 and 1 // 0)
        self.assertEqual(m.steps, 3)

    def test_load_takes_a_path_object(self):
        import os, pathlib, tempfile
        with tempfile.TemporaryDirectory() as d:
            image = pathlib.Path(d) / "prog.mem"
            image.write_text("".join(f"{w:04x}\n" for w in PROGRAM))
            m = quorvik.Machine()
            m.load(image)
            self.assertEqual((m.loaded_words, m.run(100)), (8, (8, "sleep")))
            m.load(os.fspath(image))
            self.assertEqual(m.peek_program(7), 0x9588)
            m.load_words([])
            m.load(os.fsencode(image))  # bytes, as open() takes them
            self.assertEqual(m.peek_program(7), 0x9588)
            # A NUL would cut the path short: another file, silently.
            with self.assertRaises(ValueError):
                m.load(os.fspath(image) + "\0.other")

    def test_load_errors(self):
        m = quorvik.Machine()
        with self.assertRaisesRegex(quorvik.Error, "nonexistent"):
            m.load("/nonexistent/prog.mem")
        with self.assertRaises(quorvik.Error):
            m.load_words([0] * 8193)

    def test_load_judges_the_file_by_its_content(self):
        cases = [("elf", b"\x7fELF\x01\x01\x01" + bytes(60), "an ELF file"),
                 ("intel_hex", b":020000000E9460\n:00000001FF\n", "an Intel HEX file"),
                 ("source", b"ldi r16, 1\n", "text, not a ROM image"),
                 ("binary", bytes(range(256)), "binary data"),
                 ("too_long", b"0000\n" * 8193, "more than 8192 words")]
        m = loaded()
        with tempfile.TemporaryDirectory() as d:
            for name, content, says in cases:
                with self.subTest(file=name):
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        f.write(content)
                    with self.assertRaisesRegex(quorvik.Error, says):
                        m.load(path)
                    self.assertEqual(m.loaded_words, len(PROGRAM))  # the refused load changed nothing


# rjmp .-2: jumps to itself for as long as it is run.
FOREVER = [0xCFFF]


class Threads(unittest.TestCase):
    def test_another_thread_ticks_while_a_long_run_goes_on(self):
        m = quorvik.Machine()
        m.load_words(FOREVER)
        # Long enough to outlast the ticking below by far, on any machine.
        start = time.monotonic()
        m.run(2_000_000)
        steps = int(2_000_000 * 1.0 / max(time.monotonic() - start, 1e-6))
        worker = threading.Thread(target=m.run, args=(steps,))
        worker.start()
        ticks, refused = 0, []
        end = time.monotonic() + 0.2
        while time.monotonic() < end and worker.is_alive():
            ticks += 1
            time.sleep(0.001)
        # A machine running on one thread refuses even reads from another.
        for name, call in (("pc", lambda: m.pc), ("set_reg", lambda: m.set_reg(16, 1)), ("step", m.step)):
            try:
                call()
            except quorvik.Error as e:
                refused.append((name, "busy" in str(e)))
        alive = worker.is_alive()
        worker.join()
        self.assertTrue(alive, "the run ended before the ticking did: the test proves nothing")
        # Holding the GIL for the whole run, the main thread got one tick.
        self.assertGreater(ticks, 20)
        self.assertEqual(refused, [("pc", True), ("set_reg", True), ("step", True)])
        self.assertEqual(m.steps, 2_000_000 + steps)

    def test_sigint_stops_a_long_run_within_a_tenth_of_a_second(self):
        m = quorvik.Machine()
        m.load_words(FOREVER)
        old = signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            for form, run in (("run", lambda: m.run(2_000_000_000)),
                              ("callback", lambda: m.run(2_000_000_000, lambda r: False)),
                              ("records", lambda: m.records(2_000_000_000))):
                with self.subTest(form=form):
                    sent = []

                    def interrupt():
                        sent.append(time.monotonic())
                        os.kill(os.getpid(), signal.SIGINT)

                    # Soon: records() keeps every record it makes until it ends.
                    timer = threading.Timer(0.05, interrupt)
                    timer.start()
                    with self.assertRaises(KeyboardInterrupt):
                        run()
                    took = time.monotonic() - sent[0]
                    timer.join()
                    self.assertLess(took, 0.1)
                    m.step()  # the machine is usable again
        finally:
            signal.signal(signal.SIGINT, old)


if __name__ == "__main__":
    unittest.main()
