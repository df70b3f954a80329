/* velmorax for Lua 5.4, which has no foreign function interface of its own:
   a C module, velmorax_lua, that a script loads with require (or a program
   embedding Lua with luaL_requiref) and that links the module. Each of its
   functions takes what the procedure of the same name takes, as Lua values:
   the work array as a table of numbers, the count, the position (the molar
   mass) or a table of three positions (the others), and the position of
   the result; and returns the result.

     velmorax.molar_mass(work, ncomp, first_fraction, result_pos)
     velmorax.enthalpy(work, ncomp, pos, result_pos)
     velmorax.viscosity(work, ncomp, pos, result_pos)

   Lua's integers are 64-bit; the shim passes them to the module as int64_t,
   and refuses a number that is not an integer where one belongs. */
#include <lauxlib.h>
#include <lua.h>
#include <stddef.h>
#include <stdint.h>

#include "velmorax.h"

/* The largest work and result arrays the shim passes: positions beyond
   them are refused before the call. */
#define VELMORAX_LUA_SLOTS 64

/* A table of numbers (argument index) as doubles; returns how many. */
static int numbers(lua_State *lua, int index, double *into) {
  lua_Integer n;
  lua_Integer i;
  luaL_checktype(lua, index, LUA_TTABLE);
  n = luaL_len(lua, index);
  luaL_argcheck(lua, n >= 1 && n <= VELMORAX_LUA_SLOTS, index, "1 to 64 numbers");
  for (i = 1; i <= n; ++i) {
    lua_geti(lua, index, i);
    into[i - 1] = luaL_checknumber(lua, -1);
    lua_pop(lua, 1);
  }
  return (int)n;
}

/* A position (argument index) within the slots. */
static int64_t position(lua_State *lua, int index) {
  lua_Integer p = luaL_checkinteger(lua, index);
  luaL_argcheck(lua, p >= 1 && p <= VELMORAX_LUA_SLOTS, index, "a position from 1 to 64");
  return (int64_t)p;
}

/* Calls the procedure: one position at argument 3 for the molar mass, a
   table of three for the others. */
static int call(lua_State *lua, velmorax_procedure procedure, int one_position) {
  double work[VELMORAX_LUA_SLOTS] = {0.0};
  double result[VELMORAX_LUA_SLOTS] = {0.0};
  int64_t pos[3];
  int64_t ncomp;
  int64_t result_pos;
  int i;
  numbers(lua, 1, work);
  ncomp = (int64_t)luaL_checkinteger(lua, 2);
  if (one_position) {
    pos[0] = position(lua, 3);
  } else {
    luaL_checktype(lua, 3, LUA_TTABLE);
    luaL_argcheck(lua, luaL_len(lua, 3) == 3, 3, "three positions");
    for (i = 0; i < 3; ++i) {
      lua_geti(lua, 3, i + 1);
      pos[i] = position(lua, -1);
      lua_pop(lua, 1);
    }
  }
  result_pos = position(lua, 4);
  procedure(work, &ncomp, result, NULL, pos, &result_pos, NULL);
  lua_pushnumber(lua, result[result_pos - 1]);
  return 1;
}

static int molar_mass(lua_State *lua) { return call(lua, VX27QD_PUAVMOLW, 1); }
static int enthalpy(lua_State *lua) { return call(lua, VX27QD_PUGENTHM, 0); }
static int viscosity(lua_State *lua) { return call(lua, VX27QD_PUGVISC, 0); }

int luaopen_velmorax_lua(lua_State *lua);

int luaopen_velmorax_lua(lua_State *lua) {
  static const luaL_Reg functions[] = {
      {"molar_mass", molar_mass}, {"enthalpy", enthalpy}, {"viscosity", viscosity}, {NULL, NULL}};
  luaL_newlib(lua, functions);
  return 1;
}
