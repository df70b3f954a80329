// velmorax from Rust, with rustc alone (no crates): a host that keeps T at
// position 4, an unused pressure at position 2, the mole fractions at
// positions 7 and 8, and wants each result at position 3 of its result
// array.
//
// The declarations below are the host's own: Rust does not read the C
// header, so nothing checks them against it. The count and the positions
// must be i64 there: with these declarations an i32 argument does not
// compile, but a declaration that says i32 does, and gives wrong results.
use std::ffi::c_void;
use std::ptr;

// Edition 2024 wants `unsafe extern "C"`, which rustc takes in every edition
// from 1.82; this form is what older ones (Debian 12's 1.63) know, and it
// compiles in every edition up to 2021 (the command gives the edition).
#[link(name = "velmorax")]
#[allow(non_snake_case)]
extern "C" {
    fn VX27QD_PUAVMOLW(
        work: *const f64,
        ncomp: *const i64,
        result: *mut f64,
        reserved4: *const c_void,
        first_fraction: *const i64,
        result_pos: *const i64,
        reserved7: *const c_void,
    );
    fn VX27QD_PUGENTHM(
        work: *const f64,
        ncomp: *const i64,
        result: *mut f64,
        reserved4: *const c_void,
        pos: *const i64,
        result_pos: *const i64,
        reserved7: *const c_void,
    );
    fn VX27QD_PUGVISC(
        work: *const f64,
        ncomp: *const i64,
        result: *mut f64,
        reserved4: *const c_void,
        pos: *const i64,
        result_pos: *const i64,
        reserved7: *const c_void,
    );
}

fn main() {
    let mut work = [0.0f64; 8];
    let mut result = [0.0f64; 5];
    let ncomp: i64 = 2;
    let pos: [i64; 3] = [4, 2, 7]; // enthalpy, viscosity: T, second state value, x1
    let first_fraction: i64 = 7; // molar mass: the position of x1 only
    let result_pos: i64 = 3;

    work[3] = 300.0; // position 4: temperature, K
    work[1] = 101325.0; // position 2: second state value, unused
    work[6] = 0.79; // position 7: mole fraction of N2
    work[7] = 0.21; // position 8: mole fraction of O2

    unsafe {
        VX27QD_PUAVMOLW(
            work.as_ptr(),
            &ncomp,
            result.as_mut_ptr(),
            ptr::null(),
            &first_fraction,
            &result_pos,
            ptr::null(),
        );
        println!("molar mass of air: {} g/mol", result[2]);
        VX27QD_PUGENTHM(
            work.as_ptr(),
            &ncomp,
            result.as_mut_ptr(),
            ptr::null(),
            pos.as_ptr(),
            &result_pos,
            ptr::null(),
        );
        println!("enthalpy of air at 300 K: {} kJ/mol", result[2]);
        VX27QD_PUGVISC(
            work.as_ptr(),
            &ncomp,
            result.as_mut_ptr(),
            ptr::null(),
            pos.as_ptr(),
            &result_pos,
            ptr::null(),
        );
        println!("viscosity of air at 300 K: {} Pa s", result[2]);
    }
    // result[0], [1], [3] and [4] are untouched.
}
