-- A task database as the first versions of the service left it: the task table without the
-- run-once, week-day and minute/second columns.
create table task (
  name varchar(255) not null constraint pk_name primary key,
  app_code integer not null,
  app_project varchar(255),
  app_params varchar(255),
  app_log varchar(255),
  task_disabled logical not null,
  task_repeatinterval integer not null,
  task_startdate date,
  task_finishdate date,
  task_executetime time,
  task_finishbydate logical,
  task_repeatperiod int not null,
  task_lastrun date,
  task_lastresult int);
create table task_log (
  id integer primary key autoincrement,
  task_name varchar(255) not null references task (name) on delete cascade on update cascade,
  startdate date,
  finishdate date,
  resultcode int,
  resultmsg varchar(255),
  log text);
insert into task values ('Weekly export', 2, '/srv/projects/export.xml', '', '/var/log/export.log', 0, 1,
  45292.0, 45322.0, 0.375, 0, 3, 45400.375, 1);
insert into task values ('Hourly sync', 1, '/srv/projects/sync.xml', '-x', null, 1, 2,
  45292.0, null, null, null, 2, null, null);
insert into task_log (task_name, startdate, finishdate, resultcode, resultmsg, log)
  values ('Weekly export', 45400.375, 45400.38, 1, 'Process completed successfully!', 'copied 10 rows');
