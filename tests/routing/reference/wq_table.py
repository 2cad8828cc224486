#!/usr/bin/env python3
"""Independent evaluation of the water-level/discharge table of a channel
(Manning fixed point, flood-plain loop, travel time, sub-channels, delays),
printed as the table file. Writes the expected texts of
tests/routing/channel_table_test.cpp: python3 wq_table.py > wq_table_expected.inc
"""
import math


def manning(Q, B, v, k, s, eps=0.005, m=50):
    h = R = 0.0
    for _ in range(m):
        a = Q / v if v > 0 else 0.0
        h = a / B
        if 2 * h + B > 0:
            R = a / (2 * h + B)
            vn = k * R ** 0.66667 * s if R > 0 else 0.0
        else:
            R, vn = 0.0, 0.0
        done = abs(v - vn) <= eps
        v = vn
        if done:
            break
    return v, h, R


def table(p, dt, K, phi):
    d = lambda x, y: x if x > 0 else y
    km, kf = d(p[0], 0.01), d(p[1], 0.01)
    Bm, Bf, Hm = d(p[2], 0.1), d(p[3], 0.1), d(p[4], 0.1)
    km_st, kf_st = d(p[5], 1.0), d(p[6], 1.0)
    s = math.sqrt(p[7]) if p[7] > 0 else 0.0316
    L, A = d(p[8], 1.0), d(p[9], 1e-6)
    qmin, qmax, n = p[10], p[11], p[12]
    N = int(n)
    dl = math.log(qmax / qmin) / n
    rows = {}
    vm = 1.0
    lq = math.log(qmax)
    for i in range(N + 1, 0, -1):
        q = math.exp(lq)
        lq -= dl
        Q = q / 1000 * A / phi
        Qm, Qf, vf, Rf, df = Q, 0.0, 0.0, 0.0, 0.0
        vm, dm, Rm = manning(Qm, Bm, vm, km_st, s)
        if dm > Hm:
            vf = vm
            for _ in range(50):
                dn = (df + dm + Hm) / 2
                do = dm
                dm, df = dn, dn - Hm
                dQ = min(Bm * abs(do - dn) * vm, abs(do - dn) * Bf * vf)
                if do > dn:
                    Qm, Qf = Qm - dQ, Qf + dQ
                else:
                    Qm, Qf = Qm + dQ, Qf - dQ
                vm, dm, Rm = manning(Qm, Bm, vm, km_st, s)
                vf, df, Rf = manning(Qf, Bf, vf, kf_st, s)
                if abs(dm - df - Hm) <= 0.01:
                    break
        v = Qf / (Qm + Qf) * vf + Qm / (Qm + Qf) * vm
        rows[i] = dict(qmm=0.0036 * q * dt / 60, q=q, Q=Q, dm=dm, df=df, v=v, vm=vm, vf=vf,
                       t=L / v / 3600, share=Qf / (Qm + Qf))
    t1, tt, dth = rows[1]['t'], rows[N + 1]['t'], dt / 60
    S = 1
    if t1 > tt + dth:
        S = 2
        while not (t1 / S <= tt / S + dth):
            S += 1
    for i in rows:
        rows[i]['delta'] = int(rows[i]['t'] / S / dt * 60 * K)
    G = max(r['delta'] for r in rows.values())
    out = ["input parameters from the control file:\n", "-" * 42 + "\n"]
    out.append("storage constant mean channel [h] : %7.2f\n" % km)
    out.append("storage constant flood plain [h]  : %7.2f\n" % kf)
    out.append("width of the mean channel [m]     : %7.2f\n" % Bm)
    out.append("width of flood plains  [m]        : %7.2f\n" % Bf)
    out.append("depth of mean channel  [m]        : %7.2f\n" % Hm)
    out.append("Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n" % km_st)
    out.append("Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n" % kf_st)
    out.append("slope angle            [1/1]      : %7.4f\n" % (s * s))
    out.append("channel length         [m]        : %7.1f\n" % L)
    out.append("catchment area         [km^2]     : %7.2f\n" % A)
    out.append("min. spec. discharge   [l/s/km^2] : %7.1f\n" % qmin)
    out.append("max. spec. discharge   [l/s/km^2] : %7.1f\n" % qmax)
    out.append("intervals for w-q-table[-]        : %7.0f\n" % (n + 1))
    out.append("sub-intervals (time)   [-]        : %7d  \n" % K)
    out.append("number of sub-channels            : %7.0f\n" % S)
    out.append("total number of storage elements  : %7d  \n" % (K + (G + K) * S))
    out.append("-" * 79 + "\n")
    out.append("  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n")
    out.append("     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n")
    out.append("-" * 79 + "\n")
    for i in range(1, N + 2):
        r = rows[i]
        out.append("%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n" % (
            i, r['qmm'], r['q'], r['Q'], r['dm'], r['df'], r['v'], r['vm'], r['vf'], r['t'],
            r['delta'], 1 - r['share']))
    return "".join(out), S


# name, 13 values, dt [min], K, area factor
CASES = [
    ("NoSpill", [2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10], 60, 4, 1.0),
    ("Spill", [2, 4, 5, 40, 0.5, 30, 15, 0.002, 8000, 200, 5, 2000, 8], 60, 4, 2.0),
    ("Defaults", [0] * 9 + [10, 1, 100, 5], 1440, 1, 1.0),
    ("ManySubChannels", [1, 1, 10, 30, 1, 25, 15, 0.0005, 60000, 100, 0.5, 500, 12], 60, 2, 1.0),
]

if __name__ == "__main__":
    for name, p, dt, K, phi in CASES:
        text, S = table(p, dt, K, phi)
        print("// %s: S = %d" % (name, S))
        print("constexpr const char* k%s = R\"(%s)\";" % (name, text))
