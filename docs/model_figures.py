#!/usr/bin/env python3
"""The tables and figures of docs/model.md, from the module and reference data.

usage: model_figures.py --check PROBE   fail if docs/model.md, README.md or the
                                        probe's help disagree with what the
                                        module and the reference data give
       model_figures.py --write PROBE   rewrite the generated blocks of
                                        docs/model.md and README.md
       model_figures.py --plots PROBE   draw docs/*.svg with gnuplot
                                        (Debian: gnuplot-nox); by hand

PROBE is velmorax-probe, e.g. build/default/velmorax-probe (a command line:
an emulator may come first). The module's values
come from `PROBE --csv`; the reference values are written out below with
their sources. The blocks it writes are marked as generated_blocks.py says.
"""
import csv
import io
import math
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

import generated_blocks

DOCS = Path(__file__).resolve().parent
MODEL_PAGE = DOCS / "model.md"
README = DOCS.parent / "README.md"

GASES = ("N2", "O2", "air")
X = {"N2": (1.0, 0.0), "O2": (0.0, 1.0), "air": (0.79, 0.21)}
LABEL = {"N2": "N₂", "O2": "O₂", "air": "air"}
TREF = 273.149993896484375  # K, the module's reference temperature (273.15 in single precision)

# The module's heat-capacity cubic, J/(mol K), for the integral of Cp; the
# decimals are within a few parts in 10^8 of the module's constants, far
# below the printed digits.
CUBIC = {
    "N2": (31.15, -0.01356, 2.679e-05, -1.168e-08),
    "O2": (28.106, -3.68e-06, 1.745e-05, -1.065e-08),
}

# Ideal-gas heat capacity Cp°, J/(mol K), at 0.1 MPa: M. W. Chase Jr.,
# NIST-JANAF Thermochemical Tables, 4th ed., J. Phys. Chem. Ref. Data,
# Monograph 9 (1998), tables for N2 and O2 (reference state). "air" below
# is the ideal mixture 0.79 N2 / 0.21 O2 of these values.
JANAF_CP = {
    "N2": {
        100: 29.104,
        200: 29.107,
        250: 29.111,
        300: 29.125,
        350: 29.165,
        400: 29.249,
        500: 29.580,
        600: 30.110,
        700: 30.754,
        800: 31.433,
        900: 32.090,
        1000: 32.697,
        1100: 33.241,
        1200: 33.723,
        1300: 34.147,
        1400: 34.518,
        1500: 34.843,
        1600: 35.128,
        1800: 35.600,
        2000: 35.971,
    },
    "O2": {
        100: 29.106,
        200: 29.126,
        250: 29.201,
        300: 29.385,
        350: 29.694,
        400: 30.106,
        500: 31.091,
        600: 32.090,
        700: 32.981,
        800: 33.733,
        900: 34.355,
        1000: 34.870,
        1100: 35.300,
        1200: 35.667,
        1300: 35.988,
        1400: 36.277,
        1500: 36.544,
        1600: 36.796,
        1800: 37.277,
        2000: 37.741,
    },
}
JANAF_CP["air"] = {t: 0.79 * JANAF_CP["N2"][t] + 0.21 * JANAF_CP["O2"][t] for t in JANAF_CP["N2"]}
CP_TEMPERATURES = sorted(JANAF_CP["N2"])

# Dilute-gas viscosity by Sutherland's law mu = mu0 (T/T0)^1.5 (T0 + S)/(T + S),
# with mu0 in µPa s, T0 and S in K, and the range in K over which the source
# states the fit holds to ±2 %: F. M. White, Viscous Fluid Flow, 3rd ed.,
# McGraw-Hill (2006), chapter 1, Sutherland-law fits. "air" is real dry air.
SUTHERLAND = {
    "N2": (16.63, 273.0, 107.0, (100.0, 1500.0)),
    "O2": (19.19, 273.0, 139.0, (190.0, 2000.0)),
    "air": (17.16, 273.0, 111.0, (170.0, 1900.0)),
}
SUTHERLAND_TOLERANCE = 2.0  # per cent

# The dilute-gas viscosity of E. W. Lemmon and R. T Jacobsen, Int. J.
# Thermophys. 25 (2004) 21-69, the modern correlation the Sutherland fits
# are measured against: mu0 = 0.0266958 sqrt(M T) / (sigma^2 Omega(T*)) in
# µPa s, T* = T / (epsilon/k), ln Omega = sum of b_i (ln T*)^i. Per gas:
# M in g/mol, sigma in nm, epsilon/k in K ("air" is real dry air, as a
# pseudo-pure fluid).
LEMMON_JACOBSEN_B = (0.431, -0.4623, 0.08406, 0.005341, -0.00331)
LEMMON_JACOBSEN = {
    "N2": (28.01348, 0.3656, 98.94),
    "O2": (31.9988, 0.3428, 118.5),
    "air": (28.9586, 0.3600, 103.3),
}

# Real dry air, for what the 0.79/0.21 mixture leaves out: the main
# constituents' mole fractions (U.S. Standard Atmosphere, 1976) and their
# ideal-gas Cp at 300 K, J/(mol K): N2 and O2 from the JANAF table below,
# argon 5/2 R (monatomic), carbon dioxide from JANAF.
DRY_AIR = {"N2": 0.78084, "O2": 0.209476, "Ar": 0.00934, "CO2": 0.000314}
CP_300_AR_CO2 = {"Ar": 2.5 * 8.314462618, "CO2": 37.221}

# The probe's warning range, which this page must support.
PROBE_RANGE_TEXT = "outside 250 to 1100 K"
# Heat capacity within this many per cent of the reference defines the range.
CP_TOLERANCE = 1.0

SWEEP = "100:2000:10"


def sutherland_fit(gas, t):
    mu0, t0, s, _ = SUTHERLAND[gas]
    return mu0 * (t / t0) ** 1.5 * (t0 + s) / (t + s)


def lemmon_jacobsen(gas, t):
    m, sigma, epsilon = LEMMON_JACOBSEN[gas]
    ln_t = math.log(t / epsilon)
    omega = math.exp(sum(b * ln_t**i for i, b in enumerate(LEMMON_JACOBSEN_B)))
    return 0.0266958 * math.sqrt(m * t) / (sigma * sigma * omega)


def sutherland_agreement(gas):
    """(lowest, highest) whole kelvin from the fit's stated lower end up to
    which it stays within SUTHERLAND_TOLERANCE of Lemmon and Jacobsen."""
    lo, hi = SUTHERLAND[gas][3]
    top = lo
    for t in range(int(lo), int(hi) + 1):
        if abs(pct(sutherland_fit(gas, t), lemmon_jacobsen(gas, t))) > SUTHERLAND_TOLERANCE:
            break
        top = t
    return lo, float(top)


def sutherland(gas, t):
    """The fit where it agrees with the modern correlation, else None."""
    lo, hi = sutherland_agreement(gas)
    return sutherland_fit(gas, t) if lo <= t <= hi else None


def dry_air_cp_300():
    """Ideal-gas Cp of real dry air at 300 K, J/(mol K), from its main constituents."""
    cp = {"N2": JANAF_CP["N2"][300], "O2": JANAF_CP["O2"][300], **CP_300_AR_CO2}
    return sum(x * cp[g] for g, x in DRY_AIR.items()) / sum(DRY_AIR.values())


def integral_enthalpy(gas, t):
    """kJ/mol: the integral of the mixture's cubic Cp from the reference temperature to T."""
    total = 0.0
    for x, (a, b, c, d) in zip(X[gas], (CUBIC["N2"], CUBIC["O2"])):
        total += x * (
            a * (t - TREF)
            + b / 2 * (t**2 - TREF**2)
            + c / 3 * (t**3 - TREF**3)
            + d / 4 * (t**4 - TREF**4)
        )
    return total / 1000.0


def run_probe(probe, *args):
    out = subprocess.run(
        [*shlex.split(probe), "--csv", *args], check=True, capture_output=True, text=True
    )
    return {
        float(r["T_K"]): {k: float(v) for k, v in r.items()}
        for r in csv.DictReader(io.StringIO(out.stdout))
    }


class Module:
    """The module's results for N2, O2 and air, on a 10 K grid from 100 to 2000 K."""

    def __init__(self, probe):
        fractions = {g: ",".join(repr(v) for v in X[g]) for g in GASES}
        self.rows = {g: run_probe(probe, "--x", fractions[g], "--sweep", SWEEP) for g in GASES}

    def cp(self, gas, t):
        """J/(mol K): the heat capacity at T, recovered from H = Cp(T) (T - TREF) / 1000."""
        return 1000.0 * self.rows[gas][t]["H_kJ_per_mol"] / (t - TREF)

    def h(self, gas, t):
        return self.rows[gas][t]["H_kJ_per_mol"]

    def mu(self, gas, t):
        return self.rows[gas][t]["mu_uPa_s"]

    def temperatures(self):
        return sorted(self.rows["N2"])


def pct(a, b):
    return 100.0 * (a / b - 1.0)


def signed(v, digits):
    text = f"{v:+.{digits}f}"
    if float(text) == 0.0:
        text = f"{0.0:.{digits}f}"  # no "−0.0" or "+0.0"
    return text.replace("-", "−")


def number(v, digits):
    return f"{v:.{digits}f}".replace("-", "−")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---:|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def window(temperatures, good):
    """The widest run of consecutive temperatures around 300 K for which good(t) holds."""
    ts = list(temperatures)
    i = ts.index(300)
    if not good(300):
        return None
    lo = hi = i
    while lo > 0 and good(ts[lo - 1]):
        lo -= 1
    while hi < len(ts) - 1 and good(ts[hi + 1]):
        hi += 1
    return ts[lo], ts[hi]


def crossing(ts, f):
    """First temperature at which f changes sign, linearly interpolated."""
    for a, b in zip(ts, ts[1:]):
        fa, fb = f(a), f(b)
        if fa is not None and fb is not None and fa * fb <= 0 and fa != fb:
            return a + (b - a) * fa / (fa - fb)
    return None


def blocks(m):
    """{name: markdown} for every generated block."""
    out = {}
    ts = m.temperatures()

    # Heat capacity against JANAF.
    rows = []
    for t in CP_TEMPERATURES:
        cells = [f"{t}"]
        for g in GASES:
            cp, ref = m.cp(g, t), JANAF_CP[g][t]
            cells += [number(cp, 3), number(ref, 3), signed(pct(cp, ref), 2) + " %"]
        rows.append(cells)
    header = ["T K"] + [f"{LABEL[g]} {w}" for g in GASES for w in ("module", "JANAF", "diff.")]
    out["cp-table"] = table(header, rows)

    cp_ok = {
        g: window(
            CP_TEMPERATURES, lambda t, g=g: abs(pct(m.cp(g, t), JANAF_CP[g][t])) <= CP_TOLERANCE
        )
        for g in GASES
    }
    cp_half = {
        g: window(CP_TEMPERATURES, lambda t, g=g: abs(pct(m.cp(g, t), JANAF_CP[g][t])) <= 0.5)
        for g in GASES
    }
    lo = max(cp_ok[g][0] for g in GASES)
    hi = min(cp_ok[g][1] for g in GASES)
    peak = {g: max(ts, key=lambda t, g=g: m.cp(g, t)) for g in ("N2", "O2")}

    # Enthalpy rule against the integral of the same Cp.
    def drift(g, t):
        return pct(m.h(g, t), integral_enthalpy(g, t))

    h_rows = []
    for t in (150, 200, 250, 300, 400, 500, 700, 1000, 1500, 2000):
        cells = [f"{t}"]
        for g in GASES:
            cells += [
                number(m.h(g, t), 4),
                number(integral_enthalpy(g, t), 4),
                signed(drift(g, t), 1) + " %",
            ]
        h_rows.append(cells)
    header = ["T K"] + [f"{LABEL[g]} {w}" for g in GASES for w in ("rule", "integral", "diff.")]
    out["enthalpy-table"] = table(header, h_rows)
    h_ok = {
        g: window([t for t in ts if abs(t - TREF) > 1], lambda t, g=g: abs(drift(g, t)) <= 1.0)
        for g in GASES
    }

    def span(w):
        return f"{w[0]:.0f} to {w[1]:.0f} K"

    # Viscosity against Sutherland's law.
    mu_rows = []
    for t in (150, 200, 250, 300, 400, 500, 600, 800, 1000, 1500):
        cells = [f"{t}"]
        for g in GASES:
            ref = sutherland(g, t)
            cells += [
                number(m.mu(g, t), 1),
                number(ref, 1) if ref else "–",
                f"{m.mu(g, t) / ref:.2f}" if ref else "–",
            ]
        mu_rows.append(cells)
    header = ["T K"] + [f"{LABEL[g]} {w}" for g in GASES for w in ("module", "Sutherland", "ratio")]
    out["viscosity-table"] = table(header, mu_rows)
    reference = []
    for g in GASES:
        stated_top = SUTHERLAND[g][3][1]
        reference.append(
            f"{span(sutherland_agreement(g))} ({LABEL[g]}; "
            f"{signed(pct(sutherland_fit(g, stated_top), lemmon_jacobsen(g, stated_top)), 1)} % "
            f"at {stated_top:.0f} K)"
        )
    out["viscosity-reference"] = (
        f"White states each fit within ±{SUTHERLAND_TOLERANCE:.0f} % over "
        + ", ".join(
            f"{SUTHERLAND[g][3][0]:.0f} to {SUTHERLAND[g][3][1]:.0f} K ({LABEL[g]})" for g in GASES
        )
        + ". Measured against the dilute-gas correlation of Lemmon and Jacobsen (2004), they are "
        f"within ±{SUTHERLAND_TOLERANCE:.0f} % only from "
        + ", ".join(reference)
        + ", reading low above that. The table, the figure and the summaries use each fit "
        "only where it is within the band."
    )

    def mu_ratio(g, t):
        ref = sutherland(g, t)
        return m.mu(g, t) / ref if ref else None

    mu_cross = {
        g: crossing(
            ts, lambda t, g=g: (mu_ratio(g, t) - 1.0) if mu_ratio(g, t) is not None else None
        )
        for g in GASES
    }
    mu_20 = {}
    for g in GASES:
        inside = [t for t in ts if mu_ratio(g, t) is not None and abs(mu_ratio(g, t) - 1) <= 0.2]
        mu_20[g] = (min(inside), max(inside)) if inside else None

    # At 300 K, the numbers a user checks first.
    rows = []
    for g in GASES:
        cp, ref, mu, mref = m.cp(g, 300), JANAF_CP[g][300], m.mu(g, 300), sutherland(g, 300)
        rows.append(
            [
                LABEL[g],
                number(m.rows[g][300]["M_g_per_mol"], 3),
                number(cp, 3),
                number(ref, 3),
                signed(pct(cp, ref), 2) + " %",
                number(mu, 2),
                number(mref, 2),
                signed(pct(mu, mref), 0) + " %",
            ]
        )
    header = [
        "gas",
        "M g/mol",
        "Cp module J/(mol·K)",
        "Cp JANAF",
        "diff.",
        "μ module µPa·s",
        "μ Sutherland",
        "diff.",
    ]
    out["at-300-k"] = table(header, rows)

    # The summary, in the model page and in the README.

    at = {t: {g: drift(g, t) for g in GASES} for t in (500, 1000)}
    summary = [
        f"- **Heat capacity**: within {CP_TOLERANCE:.0f} % of reference ideal-gas data from "
        f"{lo} to {hi} K for N₂, O₂ and air (within 0.5 %: N₂ {span(cp_half['N2'])}, "
        f"O₂ {span(cp_half['O2'])}, air {span(cp_half['air'])}). The cubic peaks near "
        f"{peak['N2']:.0f} K (N₂) and {peak['O2']:.0f} K (O₂) and then falls: at 1500 K it is "
        f"{signed(pct(m.cp('N2', 1500), JANAF_CP['N2'][1500]), 0)} % (N₂) and "
        f"{signed(pct(m.cp('O2', 1500), JANAF_CP['O2'][1500]), 0)} % (O₂) off, at 1800 K "
        f"{signed(pct(m.cp('N2', 1800), JANAF_CP['N2'][1800]), 0)} % and "
        f"{signed(pct(m.cp('O2', 1800), JANAF_CP['O2'][1800]), 0)} %.",
        f"- **Enthalpy**: Cp(T) × (T − 273.15 K), not the integral of Cp. Within 1 % of the "
        f"integral from {span(h_ok['N2'])} (N₂), {span(h_ok['O2'])} (O₂) and {span(h_ok['air'])} "
        f"(air); high by {min(at[500].values()):.1f} to {max(at[500].values()):.1f} % at 500 K "
        f"and {min(at[1000].values()):.1f} to {max(at[1000].values()):.1f} % at 1000 K.",
        f"- **Viscosity**: a liquid-type correlation; it falls with temperature where a gas's "
        f"rises. It meets dilute-gas data (Sutherland fits) only near {mu_cross['N2']:.0f} K "
        f"(N₂), {mu_cross['air']:.0f} K (air) and {mu_cross['O2']:.0f} K (O₂), is within 20 % "
        f"only from {span(mu_20['N2'])} (N₂), {span(mu_20['air'])} (air) and "
        f"{span(mu_20['O2'])} (O₂), and at 300 K is "
        f"{signed(pct(m.mu('N2', 300), sutherland('N2', 300)), 0)} % (N₂), "
        f"{signed(pct(m.mu('air', 300), sutherland('air', 300)), 0)} % (air) and "
        f"{signed(pct(m.mu('O2', 300), sutherland('O2', 300)), 0)} % (O₂) high.",
        "- **Mean molar mass**: exact for the two-component mixture; 0.79 N₂ / 0.21 O₂ gives "
        f"{m.rows['air'][300]['M_g_per_mol']:.3f} g/mol, 0.4 % below real dry air (28.964 "
        "g/mol, which includes argon).",
        "- **“Air”** is the module's mixture of 0.79 N₂ and 0.21 O₂ wherever the module's "
        "values are given; its heat-capacity reference is the same mixture of the JANAF "
        "values. The viscosity references are for real dry air (with argon). Against real dry "
        f"air the mixture's Cp at 300 K is {abs(pct(m.cp('air', 300), dry_air_cp_300())):.1f} % "
        f"{'high' if m.cp('air', 300) > dry_air_cp_300() else 'low'}.",
        "- All values are ideal-gas (dilute-gas) values: the module has no pressure input, so "
        "they do not change with pressure.",
    ]
    out["summary"] = "\n".join(summary)
    out["probe-range"] = f"{lo} to {hi} K"
    return out


def check_or_write(probe, write):
    generated = blocks(Module(probe))
    probe_range = generated.pop("probe-range")
    failed = not generated_blocks.update((MODEL_PAGE, README), generated, write)
    # The probe warns outside the range this page documents.
    help_text = subprocess.run(
        [*shlex.split(probe), "--help"], check=True, capture_output=True, text=True
    ).stdout
    want = f"outside {probe_range}"
    if want not in " ".join(help_text.split()):
        print(f"velmorax-probe --help does not say '{want}'")
        failed = True
    sys.exit(1 if failed else 0)


def plots(probe):
    m = Module(probe)
    with tempfile.TemporaryDirectory() as tmp:
        for g in GASES:
            with open(Path(tmp) / f"{g}.dat", "w") as f:
                for t in m.temperatures():
                    ref = sutherland(g, t)
                    drift = pct(m.h(g, t), integral_enthalpy(g, t)) if abs(t - TREF) > 1 else "NaN"
                    f.write(f"{t} {m.cp(g, t)!r} {m.mu(g, t)!r} {ref if ref else 'NaN'} {drift}\n")
            with open(Path(tmp) / f"{g}.janaf", "w") as f:
                for t in CP_TEMPERATURES:
                    f.write(f"{t} {JANAF_CP[g][t]!r} {pct(m.cp(g, t), JANAF_CP[g][t])!r}\n")
        script = f"""
set terminal svg size 800,520 dynamic font "sans,13" background rgb "white"
set datafile missing "NaN"
set grid
set xlabel "T [K]"
gases = "N2 O2 air"
names = "N₂ O₂ air"
colors = "#1f77b4 #d62728 #2ca02c"
file(i, ext) = sprintf("{tmp}/%s.%s", word(gases, i), ext)

set output "{DOCS / 'heat_capacity.svg'}"
set multiplot layout 2,1 title "Heat capacity: velmorax cubic (lines) against JANAF ideal-gas data (points)"
set ylabel "Cp [J/(mol·K)]"
set key bottom left
set xrange [100:2000]
plot for [i=1:3] file(i, "dat") using 1:2 with lines lw 2 lc rgb word(colors, i) title word(names, i)." velmorax", \\
     for [i=1:3] file(i, "janaf") using 1:2 with points pt 7 ps 0.6 lc rgb word(colors, i) title word(names, i)." JANAF"
set ylabel "velmorax − JANAF [%]"
set yrange [-6:4]
set key bottom left
set object 1 rect from 100,-1 to 2000,1 fc rgb "#e8e8e8" fs solid noborder behind
plot for [i=1:3] file(i, "janaf") using 1:3 with linespoints lw 2 pt 7 ps 0.6 lc rgb word(colors, i) title word(names, i), \\
     NaN with boxes fc rgb "#e8e8e8" fs solid title "±1 %"
unset multiplot
unset object 1
set yrange [*:*]

set output "{DOCS / 'enthalpy.svg'}"
set title "Enthalpy: velmorax rule Cp(T)·(T − 273.15 K) against the integral of the same Cp"
set ylabel "rule − integral [% of the integral]"
set key top left
set xrange [150:2000]
set yrange [-10:10]
set object 1 rect from 150,-1 to 2000,1 fc rgb "#e8e8e8" fs solid noborder behind
plot for [i=1:3] file(i, "dat") using 1:5 with lines lw 2 lc rgb word(colors, i) title word(names, i), \\
     NaN with boxes fc rgb "#e8e8e8" fs solid title "±1 %"
unset object 1

set output "{DOCS / 'viscosity.svg'}"
set title "Viscosity: velmorax (solid) against Sutherland fits to gas data (dashed, where within 2 % of Lemmon-Jacobsen)"
set ylabel "viscosity [µPa·s]"
set key top center maxrows 3
set xrange [200:1500]
set yrange [0:70]
plot for [i=1:3] file(i, "dat") using 1:3 with lines lw 2 lc rgb word(colors, i) title word(names, i)." velmorax", \\
     for [i=1:3] file(i, "dat") using 1:4 with lines lw 2 dt 2 lc rgb word(colors, i) title word(names, i)." Sutherland"
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(
        f"wrote {', '.join(str(DOCS / n) for n in ('heat_capacity.svg', 'enthalpy.svg', 'viscosity.svg'))}"
    )


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--check", "--write", "--plots"):
        sys.exit(__doc__)
    mode, probe = sys.argv[1:3]
    if mode == "--plots":
        plots(probe)
    else:
        check_or_write(probe, mode == "--write")


if __name__ == "__main__":
    main()
