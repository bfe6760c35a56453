"""The comparison loop the device model tests share: for each seed, the
script's operations go as text lines to the C++ trace program, and its
answer lines must equal the model's."""
import subprocess


def op_line(op):
    """An operation as the trace programs read it: the letter, then the
    numbers in hexadecimal."""
    return op[0] + "".join(" %x" % x for x in op[1:]) + "\n"


def compare(program, seeds, script, model_answers):
    """0 when every seed agrees, else 1 after printing the first difference."""
    for seed in range(seeds):
        ops = script(seed)
        text = "".join(op_line(op) for op in ops)
        run = subprocess.run([program], input=text, capture_output=True, text=True, check=True)
        got = run.stdout.split("\n")[:-1]
        want = model_answers(ops)
        if got != want:
            for i, (g, w) in enumerate(zip(got, want)):
                if g != w:
                    print("seed %d: answer %d differs: C++ %s, model %s" % (seed, i, g, w))
                    break
            else:
                print("seed %d: %d answers, model has %d" % (seed, len(got), len(want)))
            return 1
    print("%d seeds agree" % seeds)
    return 0
