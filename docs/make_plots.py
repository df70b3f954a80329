#!/usr/bin/env python3
"""Regenerates the accuracy figures and tables of docs/model.md.

usage: python3 docs/make_plots.py [PROBE]

PROBE is velmorax-probe (default: build/default/velmorax-probe). The module's
values come from `velmorax-probe --csv`; the reference curves are computed
here. Writes docs/viscosity.svg and docs/enthalpy.svg with gnuplot (Debian:
gnuplot-nox) and prints the tables that docs/model.md shows.
"""
import csv
import io
import subprocess
import sys
import tempfile
from pathlib import Path

DOCS = Path(__file__).resolve().parent
PROBE = sys.argv[1] if len(sys.argv) > 1 else str(DOCS.parent / "build/default/velmorax-probe")

MIXTURES = {"N2": "1,0", "O2": "0,1", "air": "0.79,0.21"}
X = {"N2": (1.0, 0.0), "O2": (0.0, 1.0), "air": (0.79, 0.21)}
SWEEP = "100:1500:10"

# The module's heat-capacity polynomial, J/(mol K), for the integral below.
CP = {"N2": (31.15, -0.01356, 2.679e-05, -1.168e-08),
      "O2": (28.106, -3.68e-06, 1.745e-05, -1.065e-08)}
TREF = 273.15

# Reference data at 300 K (ideal gas; dilute-gas viscosity), published.
CP_300 = {"N2": 29.125, "O2": 29.392}                   # J/(mol K)
MU_300 = {"N2": 17.88, "O2": 20.63, "air": 18.52}      # µPa s
# Sutherland's law mu = mu0 (T0 + C)/(T + C) (T/T0)^1.5 with textbook constants
# (mu0 in µPa s, T0 and C in K), good to a few per cent from about 200 to
# 1000 K; used only to show the trend of real gas viscosity.
SUTHERLAND = {"N2": (17.81, 300.55, 111.0), "O2": (20.18, 292.25, 127.0),
              "air": (18.27, 291.15, 120.0)}


def sutherland(name, t):
    mu0, t0, c = SUTHERLAND[name]
    return mu0 * (t0 + c) / (t + c) * (t / t0) ** 1.5


def integral_enthalpy(name, t):
    """kJ/mol: the integral of the mixture's Cp from 273.15 K to T."""
    total = 0.0
    for x, (a, b, c, d) in zip(X[name], (CP["N2"], CP["O2"])):
        total += x * (a * (t - TREF) + b / 2 * (t**2 - TREF**2) + c / 3 * (t**3 - TREF**3)
                      + d / 4 * (t**4 - TREF**4))
    return total / 1000.0


def probe(*args):
    out = subprocess.run([PROBE, "--csv", *args], check=True, capture_output=True, text=True)
    return [{k: float(v) for k, v in row.items()} for row in csv.DictReader(io.StringIO(out.stdout))]


def main():
    data = {name: probe("--x", x, "--sweep", SWEEP) for name, x in MIXTURES.items()}
    at = {name: {row["T_K"]: row for row in rows} for name, rows in data.items()}

    print("At 300 K, module against reference data:\n")
    print("| gas | Cp module J/(mol K) | Cp reference | difference | viscosity module µPa·s "
          "| viscosity reference | difference |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name in MIXTURES:
        row = at[name][300.0]
        mu = row["mu_uPa_s"]
        # The module's heat capacity at T, recovered from its enthalpy rule H = Cp(T) (T - TREF).
        cp = 1000.0 * row["H_kJ_per_mol"] / (300.0 - 273.149993896484375)
        cp_ref = CP_300.get(name)
        cp_cells = (f"{cp:.3f} | {cp_ref:.3f} | {100 * (cp / cp_ref - 1):+.2f} %" if cp_ref
                    else f"{cp:.3f} | – | –")
        print(f"| {name} | {cp_cells} | {mu:.2f} | {MU_300[name]:.2f} | "
              f"{100 * (mu / MU_300[name] - 1):+.0f} % |")

    print("\nViscosity, module against Sutherland's law:\n")
    print("| T K | " + " | ".join(f"{n} module | {n} Sutherland" for n in MIXTURES) + " |")
    print("|---:|" + "---:|---:|" * len(MIXTURES))
    for t in (150.0, 200.0, 300.0, 400.0, 600.0, 1000.0, 1500.0):
        cells = " | ".join(f"{at[n][t]['mu_uPa_s']:.1f} | {sutherland(n, t):.1f}" for n in MIXTURES)
        print(f"| {t:.0f} | {cells} |")

    print("\nEnthalpy rule Cp(T)·(T − 273.15 K) against the integral of the same Cp:\n")
    print("| T K | " + " | ".join(f"{n} module kJ/mol | {n} integral | difference" for n in MIXTURES) + " |")
    print("|---:|" + "---:|---:|---:|" * len(MIXTURES))
    for t in (200.0, 300.0, 500.0, 1000.0, 1500.0):
        cells = []
        for n in MIXTURES:
            h, hi = at[n][t]["H_kJ_per_mol"], integral_enthalpy(n, t)
            cells.append(f"{h:.4f} | {hi:.4f} | {100 * (h / hi - 1):+.1f} %")
        print(f"| {t:.0f} | " + " | ".join(cells) + " |")

    with tempfile.TemporaryDirectory() as tmp:
        for name, rows in data.items():
            with open(Path(tmp) / f"{name}.dat", "w") as f:
                for row in rows:
                    t = row["T_K"]
                    f.write(f"{t} {row['mu_uPa_s']!r} {sutherland(name, t)!r} "
                            f"{row['H_kJ_per_mol']!r} {integral_enthalpy(name, t)!r}\n")
        script = f"""
set terminal svg size 760,480 dynamic font "sans,13" background rgb "white"
set grid
set key top left
set xlabel "T [K]"
set datafile separator " "
colors = "#1f77b4 #d62728 #2ca02c"
set output "{DOCS / 'viscosity.svg'}"
set ylabel "viscosity [µPa·s]"
set title "Viscosity: velmorax (solid) against Sutherland's law (dashed)"
plot for [i=1:3] sprintf("{tmp}/%s.dat", word("N2 O2 air", i)) using 1:2 with lines lw 2 lc rgb word(colors, i) title word("N2 O2 air", i), \\
     for [i=1:3] sprintf("{tmp}/%s.dat", word("N2 O2 air", i)) using 1:3 with lines lw 2 dt 2 lc rgb word(colors, i) notitle
set output "{DOCS / 'enthalpy.svg'}"
set ylabel "H - H(273.15 K) [kJ/mol]"
set title "Enthalpy: velmorax Cp(T)·(T - 273.15 K) (solid) against the integral of Cp (dashed)"
plot for [i=1:3] sprintf("{tmp}/%s.dat", word("N2 O2 air", i)) using 1:4 with lines lw 2 lc rgb word(colors, i) title word("N2 O2 air", i), \\
     for [i=1:3] sprintf("{tmp}/%s.dat", word("N2 O2 air", i)) using 1:5 with lines lw 2 dt 2 lc rgb word(colors, i) notitle
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"\nwrote {DOCS / 'viscosity.svg'} and {DOCS / 'enthalpy.svg'}")


if __name__ == "__main__":
    main()
