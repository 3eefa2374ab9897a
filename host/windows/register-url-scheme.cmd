@echo off
rem Registers the vorodor:// URL scheme for the current user, so that a page's link starts this copy of
rem vorodor.exe: HKCU\Software\Classes\vorodor with "URL Protocol" and its open command.
rem "register-url-scheme.cmd /remove" takes the registration away again.
setlocal
set "key=HKCU\Software\Classes\vorodor"
if /i "%~1"=="/remove" (
    reg delete "%key%" /f >nul
    exit /b %errorlevel%
)
reg add "%key%" /ve /d "URL:vorodor" /f >nul || exit /b 1
reg add "%key%" /v "URL Protocol" /d "" /f >nul || exit /b 1
reg add "%key%\DefaultIcon" /ve /d "\"%~dp0vorodor.exe\",0" /f >nul || exit /b 1
reg add "%key%\shell\open\command" /ve /d "\"%~dp0vorodor.exe\" \"%%1\"" /f >nul || exit /b 1
echo vorodor:// opens "%~dp0vorodor.exe"
