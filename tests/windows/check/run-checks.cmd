@echo off
rem The Windows tests and the automatable steps of the real-Windows check, run from this folder
rem with nothing to install. Arguments go to each test program (for example --gtest_filter=...).
rem Ends with 0 when everything passed.
setlocal
cd /d "%~dp0"
rem The tests find what they start in this folder, not in the build tree they were built in.
set BRENVIK_TESTS_FROM_BUNDLE=1
set failed=0
for %%t in (windows_tests windows_desktop_tests windows_installer_tests) do (
  echo ::: %%t
  "tests\%%t.exe" --gtest_brief=1 %*
  if errorlevel 1 set failed=1
)
echo ::: windows_check
windows_check.exe
if errorlevel 1 set failed=1
if %failed%==0 (echo ::: all passed) else (echo ::: something failed: see above)
exit /b %failed%
